#pragma once
// TimetablerService over the timetable: each rpc converts its request, calls the operation of the
// same name and converts the reply; a failure is status UNKNOWN with the error's text.

#include <memory>

namespace grpc {
class Service;
}

namespace basekit {
class Logger;
}

namespace timetabler {

class Timetable;

std::unique_ptr<grpc::Service> NewTimetablerService(Timetable& timetable, basekit::Logger& log);

}  // namespace timetabler
