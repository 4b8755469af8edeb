#include "areas/buttons/button_service.h"

#include "basekit/format.h"
#include "button.grpc.pb.h"
#include "frame/client.h"

namespace serpiogate::buttons {
namespace {

using Stub = buttonproto::ButtonService::Stub;

ButtonConfigurationResponse grpcButtonConfigurationToButtonConfiguration(const buttonproto::ButtonConfiguration& in) {
  return {
      .ActionShort = in.actionshort(),
      .ActionMid = in.actionmid(),
      .ActionLong = in.actionlong(),
      .PresetGuid = in.presetguid(),
      .AudioSections = {in.audiosections().begin(), in.audiosections().end()},
      .SystemSections = {in.systemsections().begin(), in.systemsections().end()},
      .LowerPressTime = in.lowerpresstime(),
      .UpperPressTime = in.upperpresstime(),
  };
}

std::vector<GpioActionConfigurationResponse> grpcGpioConfigurationToGpioConfiguration(
    const buttonproto::GpioConfiguration& in) {
  std::vector<GpioActionConfigurationResponse> actions;
  actions.reserve(in.conf_size());
  for (const auto& entry : in.conf()) {
    actions.push_back({.TriggerValue = entry.triggervalue(),
                       .OscAddress = entry.oscaddress(),
                       .OscParams = {entry.oscparams().begin(), entry.oscparams().end()}});
  }
  return actions;
}

template <class T>
void Replace(google::protobuf::RepeatedField<T>& field, const std::vector<T>& values) {
  field.Assign(values.begin(), values.end());
}

void Replace(google::protobuf::RepeatedPtrField<std::string>& field, const std::vector<std::string>& values) {
  field.Assign(values.begin(), values.end());
}

}  // namespace

struct ButtonService::Client {
  std::unique_ptr<Stub> stub;
};

ButtonService::ButtonService() = default;
ButtonService::~ButtonService() = default;

basekit::Result<void> ButtonService::Init() {
  auto channel = ConnectService("BUTTONS");
  if (!channel) return std::unexpected(channel.error());
  client_ = std::make_unique<Client>(Client{buttonproto::ButtonService::NewStub(*channel)});
  return {};
}

basekit::Result<ButtonsConfigurationResponse> ButtonService::GetConfiguration() {
  auto stored = UnaryCall(*client_->stub, &Stub::GetConfiguration, buttonproto::EmptyMessage());
  if (!stored) return std::unexpected(stored.error());
  ButtonsConfigurationResponse configuration;
  for (const auto& button : stored->buttons()) {
    configuration.Buttons.push_back(grpcButtonConfigurationToButtonConfiguration(button));
  }
  for (const auto& gpio : stored->gpios()) {
    configuration.Gpios.push_back({.Actions = grpcGpioConfigurationToGpioConfiguration(gpio)});
  }
  return configuration;
}

basekit::Result<void> ButtonService::SetConfiguration(const ButtonConfigurationDto& change) {
  auto stored = UnaryCall(*client_->stub, &Stub::GetConfiguration, buttonproto::EmptyMessage());
  if (!stored) return std::unexpected(stored.error());
  const int index = change.ButtonId;
  if (index < 0 || index >= stored->buttons_size()) {
    return basekit::Fail(basekit::Format("button index %d is out of range", index));
  }
  buttonproto::ButtonConfiguration button = stored->buttons(index);
  button.set_buttonid(index);
  if (change.ActionShort) button.set_actionshort(*change.ActionShort);
  if (change.ActionMid) button.set_actionmid(*change.ActionMid);
  if (change.ActionLong) button.set_actionlong(*change.ActionLong);
  if (change.PresetGuid) button.set_presetguid(*change.PresetGuid);
  if (change.AudioSections) Replace(*button.mutable_audiosections(), *change.AudioSections);
  if (change.SystemSections) Replace(*button.mutable_systemsections(), *change.SystemSections);
  if (change.LowerPressTime) button.set_lowerpresstime(*change.LowerPressTime);
  if (change.UpperPressTime) button.set_upperpresstime(*change.UpperPressTime);
  auto written = UnaryCall(*client_->stub, &Stub::SetConfiguration, button);
  if (!written) return std::unexpected(written.error());
  return {};
}

basekit::Result<void> ButtonService::SetGpio(const SetGpioConfigurationDto& gpio) {
  buttonproto::SetGpioConfiguration request;
  request.set_id(gpio.Id);
  auto* entry = request.mutable_configuration();
  entry->set_triggervalue(gpio.Configuration.TriggerValue);
  entry->set_oscaddress(gpio.Configuration.OscAddress);
  Replace(*entry->mutable_oscparams(), gpio.Configuration.OscParams);
  auto written = UnaryCall(*client_->stub, &Stub::SetGpio, request);
  if (!written) return std::unexpected(written.error());
  return {};
}

basekit::Result<bool> ButtonService::HasFrontalButton() {
  auto flag = UnaryCall(*client_->stub, &Stub::HasFrontalButton, buttonproto::EmptyMessage());
  if (!flag) return std::unexpected(flag.error());
  return flag->value();
}

basekit::Result<std::vector<ButtonActionResponse>> ButtonService::GetActions() {
  auto offered = UnaryCall(*client_->stub, &Stub::GetActions, buttonproto::EmptyMessage());
  if (!offered) return std::unexpected(offered.error());
  std::vector<ButtonActionResponse> actions;
  actions.reserve(offered->actions_size());
  for (const auto& action : offered->actions()) {
    actions.push_back({.Id = action.id(), .Name = action.name(), .Description = action.description()});
  }
  return actions;
}

}  // namespace serpiogate::buttons
