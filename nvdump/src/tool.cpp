/*
 * Opens the bus, makes sure the microcontroller answers, then either prints one block's raw record
 * or hands the decoded scheme to the full dump. The communicator comes first because the DSP
 * handler, the controller and both modes borrow it by reference, and it is closed last. Start-up
 * failures end the process through Fatal, while a failed single read comes back as status 1.
 */
#include "tool.h"

#include "basekit/format.h"
#include "boardbus/communicator.h"
#include "boardbus/dsp/handler.h"
#include "boardbus/micro.h"
#include "dump.h"

namespace nvdump {
namespace {

// The record's bytes, or status 1 when the read failed: the code the bus gives with its error is no
// block's data.
int PrintSingle(int block, wirebus::Communicator& comm, Env& env) {
  env.log.Info("reading a single block");
  const wirebus::Reply read = ReadFram(comm, block);
  if (!read.ok()) {
    env.log.Error("error reading from FRAM : %s", *read.error);
    return 1;
  }
  env.out << basekit::Format("block %d: \n%v\n", block, read.data) << std::flush;
  return 0;
}

}  // namespace

int Run(const Options& options, Env env) {
  auto opened = wirebus::NewCommunicator(options.port, options.timeout_ms, options.baud, env.log);
  if (!opened) env.process_log.Fatal("Cannot create Wirebus communicator : %+v", opened.error());
  wirebus::Communicator& comm = *opened;
  auto handler = dsp::NewDspHandler(options.scheme, comm, "", false, false, env.log, env.clock);
  if (!handler) env.log.Fatal("%v", handler.error());

  env.log.Info("checking microcontroller connection");
  micro::Controller controller(comm, env.log);
  if (!controller.GetPower().ok()) env.log.Fatal("FATAL: cannot communicate with micro");
  env.log.Info("done, communication works correctly");

  int status = 0;
  // Only -1 selects the dump: -5 still goes to PrintSingle, where ReadFram refuses it before
  // anything is sent and the status becomes 1.
  if (options.single != -1) {
    status = PrintSingle(options.single, comm, env);
  } else {
    auto text = (*handler)->GetDSPStructure();
    dsp::Structure copy;
    if (!text) env.log.Fatal("%v", text.error());
    if (auto decoded = dsp::DecodeDspStruct(*text, copy, {}, env.log); !decoded) env.log.Fatal("%v", decoded.error());
    Dump(copy, comm, options.dest, env.clock, env.log);
  }
  (void)comm.Close();
  return status;
}

}  // namespace nvdump
