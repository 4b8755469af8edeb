#include <grpcpp/grpcpp.h>

#include "basekit/logger.h"
#include "clients/deadlines.h"
#include "clients/service_clients.h"
#include "labelsmith.grpc.pb.h"
#include "rpc/call.h"
#include "rpc/dial.h"

namespace cloudlink {

namespace pb = ::labelsmithproto;

namespace {

constexpr std::size_t kLabelLimit = 16;

// Where the labels of each DSP volume section are kept: a matrix and its inputs or outputs.
struct LabelSource {
  const char* section;
  const char* matrix;
  bool inputs;
};
constexpr LabelSource kSources[] = {
    {"OUTPUT", "MATRIX", false},
    {"INPATCH", "INPATCH", true},
    {"INPUT", "INPATCH", false},
};

}  // namespace

std::vector<std::string> GetBackupLabels() { return {"1", "2", "3", "4", "5", "6", "7", "8"}; }

std::vector<std::string> LabelsmithLabelsToStringArray(const std::vector<std::vector<std::string>>& labels) {
  std::vector<std::string> texts;
  for (std::size_t i = 0; i < labels.size(); ++i) {
    if (labels[i].empty()) {
      texts.push_back(std::to_string(i + 1));
      continue;
    }
    const std::string& text = labels[i].front();
    texts.push_back(text.size() > kLabelLimit ? text.substr(0, kLabelLimit) + "..." : text);
  }
  return texts;
}

struct LabelsmithClient::Stub {
  std::unique_ptr<pb::LabelsmithService::Stub> labels;
};

LabelsmithClient::LabelsmithClient(const std::string& address, basekit::Logger& log)
    : log_(log), stub_(std::make_unique<Stub>(Stub{pb::LabelsmithService::NewStub(rpc::Dial(address))})) {}

LabelsmithClient::~LabelsmithClient() = default;

std::vector<std::string> LabelsmithClient::GetVolumeSectionLabels(const std::string& section) {
  const LabelSource* source = nullptr;
  for (const LabelSource& candidate : kSources) {
    if (section == candidate.section) source = &candidate;
  }
  if (source == nullptr) return GetBackupLabels();
  auto all = rpc::Call(*stub_->labels, &pb::LabelsmithService::Stub::GetAllLabels, pb::EmptyMessage(), kCallDeadline);
  if (!all) {
    log_.Error("Cannot get labels : %+v", all.error());
    return GetBackupLabels();
  }
  for (const pb::Matrix& matrix : all->matrices()) {
    if (matrix.name() != source->matrix) continue;
    std::vector<std::vector<std::string>> labels;
    for (const pb::Label& label : source->inputs ? matrix.in() : matrix.out()) {
      labels.emplace_back(label.labels().begin(), label.labels().end());
    }
    return LabelsmithLabelsToStringArray(labels);
  }
  return GetBackupLabels();
}

std::unique_ptr<LabelsmithClient> NewLabelsmithClient(const std::string& address, basekit::Logger& log) {
  auto client = std::make_unique<LabelsmithClient>(address, log);
  log.Info("Built new Labelsmith client");
  return client;
}

}  // namespace cloudlink
