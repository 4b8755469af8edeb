#include "standins/button.h"

#include "basekit/format.h"
#include "serve.h"

namespace standins {
namespace {

using namespace buttonproto;
using fakegrpc::Answer;
using internal::Refuse;

constexpr std::string_view kService = "/buttonproto.ButtonService/";

Button::State Defaults() {
  Button::State state;
  ButtonConfiguration* button = state.configuration.add_buttons();
  button->set_buttonid(0);
  button->set_actionshort(1);
  button->set_actionlong(2);
  button->set_lowerpresstime(1000);
  button->set_upperpresstime(3000);
  state.configuration.add_gpios();
  state.configuration.add_gpios();
  const struct {
    int id;
    const char* name;
    const char* description;
  } actions[] = {
      {0, "none", "Does nothing"},
      {1, "standby", "Switches standby on or off"},
      {2, "preset", "Applies the button's device preset"},
  };
  for (const auto& entry : actions) {
    Action* action = state.actions.add_actions();
    action->set_id(entry.id);
    action->set_name(entry.name);
    action->set_description(entry.description);
  }
  return state;
}

}  // namespace

Button::Button(const std::string& address) : state_(Defaults()), fake_(address) {
  internal::Handlers serve(fake_, kService, mutex_, state_);

  serve.On<EmptyMessage, Configuration>("GetConfiguration",
                                        [](State& s, const EmptyMessage&) { return s.configuration; });
  serve.On<ButtonConfiguration, EmptyMessage>("SetConfiguration",
                                              [](State& s, const ButtonConfiguration& button) -> Answer<EmptyMessage> {
                                                int id = button.buttonid();
                                                if (id < 0 || id >= s.configuration.buttons_size()) {
                                                  return Refuse(basekit::Format("button %d does not exist", id));
                                                }
                                                *s.configuration.mutable_buttons(id) = button;
                                                return EmptyMessage();
                                              });
  serve.On<SetGpioConfiguration, EmptyMessage>(
      "SetGpio", [](State& s, const SetGpioConfiguration& request) -> Answer<EmptyMessage> {
        int id = request.id();
        if (id < 0 || id >= s.configuration.gpios_size()) return Refuse(basekit::Format("gpio %d does not exist", id));
        auto* entries = s.configuration.mutable_gpios(id)->mutable_conf();
        for (auto& entry : *entries) {
          if (entry.triggervalue() == request.configuration().triggervalue()) {
            entry = request.configuration();
            return EmptyMessage();
          }
        }
        *entries->Add() = request.configuration();
        return EmptyMessage();
      });
  serve.On<EmptyMessage, Boolean>("HasFrontalButton", [](State& s, const EmptyMessage&) {
    Boolean flag;
    flag.set_value(s.has_frontal_button);
    return flag;
  });
  serve.On<EmptyMessage, Actions>("GetActions", [](State& s, const EmptyMessage&) { return s.actions; });
}

Button::State Button::Snapshot() const {
  std::lock_guard lock(mutex_);
  return state_;
}

void Button::Edit(const std::function<void(State&)>& change) {
  std::lock_guard lock(mutex_);
  change(state_);
}

}  // namespace standins
