// depsim: the simulated network audio engine as a program, for process tests and the development
// stack. It serves one instance until SIGINT or SIGTERM and then removes everything it made.
// SIGUSR1 makes the next period move the counter by -jump instead of 1; SIGUSR2 sets the active word to 0.
//   depsim -name DanteEP -tx 2 -rx 2 -ring 1536 -period 48 -ppm 0 -sync 1 [-separate] [-jump 11] [-replace]

#include <signal.h>

#include <cstdio>

#include "basekit/options.h"
#include "depsim/engine.h"

int main(int argc, char** argv) {
  depsim::Setup setup;
  int tx = 0, rx = 0, ring = 0, period = 0, sync = 0, jump = 0;
  double ppm = 0;
  bool separate = false;
  basekit::OptionSet options(argv[0]);
  options.String("name", &setup.name, "DanteEP", "instance name: the main shared object");
  options.Int("tx", &tx, 2, "transmit channels, filled by the bridge");
  options.Int("rx", &rx, 2, "receive channels, offered to the bridge");
  options.Int("ring", &ring, 1536, "ring length in samples, a multiple of the period");
  options.Int("period", &period, 48, "period length in samples");
  options.Float("ppm", &ppm, 0, "offset of the period clock from 48 kHz, in ppm");
  options.Int("sync", &sync, 1, "1: post the period semaphore every period");
  options.Bool("separate", &separate, false, "rings in the Tx and Rx objects");
  options.Bool("replace", &setup.replace, false, "remove objects of the same names left by a killed engine");
  options.Int("jump", &jump, 11, "periods the counter moves ahead on SIGUSR1");
  options.ParseOrExit(argc, argv);
  if (tx < 0 || rx < 0 || ring <= 0 || period <= 0) {
    std::fprintf(stderr, "depsim: channel counts must not be negative, ring and period must be positive\n");
    return 2;
  }
  setup.transmitChannels = static_cast<std::uint32_t>(tx);
  setup.receiveChannels = static_cast<std::uint32_t>(rx);
  setup.ringLength = static_cast<std::uint32_t>(ring);
  setup.periodLength = static_cast<std::uint32_t>(period);
  setup.ppm = ppm;
  setup.syncMode = sync;
  setup.separateObjects = separate;

  // The signals are taken by sigwait below, never by a handler.
  sigset_t signals;
  sigemptyset(&signals);
  for (int s : {SIGINT, SIGTERM, SIGUSR1, SIGUSR2}) sigaddset(&signals, s);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);

  auto engine = depsim::Engine::Create(setup);
  if (!engine) {
    std::fprintf(stderr, "depsim: %s\n", engine.error().Text().c_str());
    return 1;
  }
  (*engine)->Start();
  std::printf("depsim serving %s: %d transmit, %d receive channels, ring %d, period %d, %+.1f ppm\n",
              setup.name.c_str(), tx, rx, ring, period, ppm);
  std::fflush(stdout);
  for (;;) {
    int s = 0;
    sigwait(&signals, &s);
    if (s == SIGUSR1) {
      (*engine)->Jump(static_cast<std::uint64_t>(jump));
    } else if (s == SIGUSR2) {
      (*engine)->SetActive(false);
    } else {
      break;
    }
  }
  (*engine)->Stop();
  const auto report = (*engine)->Report();
  std::printf("depsim: %llu transmit periods taken, %llu with a signal\n",
              static_cast<unsigned long long>(report.periodsChecked),
              static_cast<unsigned long long>(report.periodsWithSignal));
  return 0;
}
