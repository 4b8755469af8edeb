#include "dump.h"

#include <ctime>

#include "basekit/files.h"
#include "basekit/format.h"
#include "basekit/text.h"
#include "bin_file.h"
#include "jsontext/writer.h"

namespace nvdump {

void Encode(jsontext::Writer& out, const DumpBlock& b) {
  out.BeginObject();
  out.Field("type", b.block.Type);
  out.Field("tipo", b.block.Tipo);
  out.Field("block_n", b.block.Block_n);
  out.Field("dsp_addr", b.block.Dsp_addr);
  out.Field("page", b.block.Page);
  out.Key("parameters");
  if (b.parameters_null) {
    out.Null();
  } else {
    out.Put(b.block.Parameters);
  }
  out.Field("bypass", b.block.Bypass);
  out.EndObject();
}

void Encode(jsontext::Writer& out, const DumpDocument& d) {
  out.BeginObject();
  out.Field("projectname", d.ProjectName);
  out.Field("projectrevision", d.ProjectRevision);
  out.Field("fs", d.FS);
  out.Field("structure", d.Sections);
  out.EndObject();
}

DumpDocument DocumentOf(const dsp::Structure& scheme) {
  DumpDocument document{scheme.ProjectName, scheme.ProjectRevision, scheme.FS, {}};
  for (const auto& [section, channels] : scheme.Sections) {
    for (const auto& [channel, blocks] : channels) {
      for (const auto& [key, block] : blocks) document.Sections[section][channel][key] = {block, false};
    }
  }
  return document;
}

wirebus::Reply ReadFram(wirebus::Communicator& comm, std::int64_t block_n) {
  if (block_n < 0 || block_n > 0xFFFF) {
    return wirebus::Reply::Failure({}, basekit::Format("block number %d out of range", block_n));
  }
  return comm.DspCmdGetBlockFramData(static_cast<std::uint32_t>(block_n));
}

Walked WalkBlocks(const dsp::Structure& scheme, wirebus::Communicator& comm, const std::string& dest,
                  basekit::Logger& log) {
  Walked walked{DocumentOf(scheme), {}};
  for (const auto& [s, channels] : scheme.Sections) {
    for (const auto& [c, blocks] : channels) {
      for (const auto& [b, block] : blocks) {
        DumpBlock& stored = walked.document.Sections[s][c][b];
        const wirebus::Reply read = ReadFram(comm, block.Block_n);
        if (!read.ok()) {
          log.Error("error getting FRAM data: %+v", *read.error);
          log.Warning("skipping dump for %s.%s.%s", s, c, b);
          walked.errors.push_back(basekit::Format("skipping dump for %s.%s.%s : %+v", s, c, b, *read.error));
          stored = DumpBlock{};
          stored.block.Type = "ERROR_" + read.error->Text();
          continue;
        }
        const std::string path = dest + "/" + basekit::Format("%d_%s.bin", block.Block_n, b);
        if (auto written = writeBinFile(read.data, path); !written) {
          log.Error("error writing bin file for block %s.%s.%s : %+v", s, c, b, written.error());
          log.Warning("skipping saving binary file for %s.%s.%s", s, c, b);
          walked.errors.push_back(basekit::Format("skipping saving binary for %s.%s.%s : %+v \nBinary data: %+v", s, c,
                                                  b, written.error(), read.data));
          continue;
        }
        Decoded decoded = binToStruct(read.data, block.Block_n, b);
        if (decoded.error) {
          const std::string text = basekit::Format("error parsing %s.%s.%s : %+v", s, c, b, *decoded.error);
          log.Error("%s", text);
          walked.errors.push_back(text);
        }
        decoded.result.block.Bypass = block.Bypass;
        stored = std::move(decoded.result);
      }
    }
  }
  return walked;
}

std::string DumpName(const std::string& project, basekit::Clock::Wall::time_point when) {
  const std::time_t seconds = basekit::Clock::Wall::to_time_t(when);
  std::tm local{};
  localtime_r(&seconds, &local);
  char date[32];
  std::strftime(date, sizeof date, "%Y-%m-%d_%H.%M", &local);
  return "FRAM_DUMP_" + project + "_" + date;
}

void Dump(const dsp::Structure& scheme, wirebus::Communicator& comm, const std::string& dest, basekit::Clock& clock,
          basekit::Logger& log) {
  log.Info("dumping fram memory ...");
  Walked walked = WalkBlocks(scheme, comm, dest, log);
  const std::string name = DumpName(scheme.ProjectName, clock.WallNow());
  walked.document.ProjectName = name;
  auto text = jsontext::Marshal(walked.document);
  if (!text) log.Fatal("%v", text.error());
  if (auto written = basekit::Write(dest + "/" + name + ".json", *text, 0644); !written) log.Fatal("%v", written.error());
  if (!walked.errors.empty()) {
    const std::string path = dest + "/errors.log";
    log.Info("there were %d errors during the dump process", walked.errors.size());
    log.Info("saving errors on %s", path);
    if (auto written = basekit::Write(path, basekit::Join(walked.errors, "\n"), 0644); !written) {
      log.Fatal("error saving errors: %+v", written.error());
    }
  }
}

}  // namespace nvdump
