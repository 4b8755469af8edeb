"""TimetablerService from outside C++: starts the real confhub and the built timetabler, reads the
schema back through standard server reflection, calls the rpcs by wire name and counts the change
notifications a subscriber of the hub receives.

Usage: service_check.py TIMETABLER CONFHUB REFLECTION_PB2
"""

import importlib.util
import os
import socket
import subprocess
import sys
import tempfile
import threading
import time

import grpc
from google.protobuf import descriptor_pb2, descriptor_pool, message_factory

TIMEOUT = 5.0
SERVICE = "/timetablerproto.TimetablerService/"
FAILURES = []


def check(ok, what):
    print(("ok   " if ok else "FAIL ") + what)
    if not ok:
        FAILURES.append(what)
    return ok


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def load_reflection(path):
    spec = importlib.util.spec_from_file_location("reflection_pb2", path)
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


def reflected(channel, pb, symbol):
    info = channel.stream_stream(
        "/grpc.reflection.v1alpha.ServerReflection/ServerReflectionInfo",
        request_serializer=pb.ServerReflectionRequest.SerializeToString,
        response_deserializer=pb.ServerReflectionResponse.FromString)
    (listing, files) = list(info(iter([pb.ServerReflectionRequest(list_services=""),
                                       pb.ServerReflectionRequest(file_containing_symbol=symbol)]),
                                 timeout=TIMEOUT))
    names = sorted(s.name for s in listing.list_services_response.service)
    check(symbol in names, "reflection lists %s (%s)" % (symbol, names))
    pool = descriptor_pool.DescriptorPool()
    for raw in files.file_descriptor_response.file_descriptor_proto:
        pool.Add(descriptor_pb2.FileDescriptorProto.FromString(raw))
    return pool


def message(pool, name):
    descriptor = pool.FindMessageTypeByName(name)
    if hasattr(message_factory, "GetMessageClass"):
        return message_factory.GetMessageClass(descriptor)
    return message_factory.MessageFactory(pool).GetPrototype(descriptor)


class Changes:
    """The "scheduler" notifications a subscriber of the hub has seen."""

    def __init__(self, hub, pool):
        Notification = message(pool, "protofiles.Notification")
        Empty = message(pool, "protofiles.EmptyMessage")
        self.seen = []
        self.lock = threading.Lock()
        self.stream = hub.unary_stream("/protofiles.NotificationService/OpenNotificationStream",
                                       request_serializer=Empty.SerializeToString,
                                       response_deserializer=Notification.FromString)(Empty())
        threading.Thread(target=self.follow, daemon=True).start()

    def follow(self):
        try:
            for n in self.stream:
                if n.MessageType == "scheduler":
                    with self.lock:
                        self.seen.append((n.Path, n.ValueType, n.Value, n.Subsystem, n.Priority))
        except grpc.RpcError:
            pass

    def count(self):
        with self.lock:
            return len(self.seen)

    def wait(self, n):
        for _ in range(500):
            if self.count() >= n:
                break
            time.sleep(0.01)
        time.sleep(0.2)  # and no more than n
        return self.count()


def main():
    program, confhub, reflection = sys.argv[1:4]
    pb = load_reflection(reflection)
    port, hub_port = free_port(), free_port()
    with tempfile.TemporaryDirectory() as folder:
        os.mkdir(os.path.join(folder, "conf"))
        log = open(os.path.join(folder, "run.log"), "w")
        hub = subprocess.Popen([confhub, "-http", str(hub_port), "-conf", os.path.join(folder, "conf") + "/",
                                "-blob", os.path.join(folder, "blob"),
                                "-composite", os.path.join(folder, "configuration.json")], stdout=log, stderr=log)
        env = dict(os.environ, NOTIFICATION_GRPC_SERVER_URL="127.0.0.1:%d" % hub_port)
        daemon = subprocess.Popen([program, "-http", str(port), "-verbose",
                                   "-config", os.path.join(folder, "conf", "timetabler.json")],
                                  env=env, stdout=log, stderr=log)
        try:
            hub_channel = grpc.insecure_channel("127.0.0.1:%d" % hub_port)
            grpc.channel_ready_future(hub_channel).result(timeout=20)
            changes = Changes(hub_channel, reflected(hub_channel, pb, "protofiles.NotificationService"))
            channel = grpc.insecure_channel("127.0.0.1:%d" % port)
            grpc.channel_ready_future(channel).result(timeout=20)
            time.sleep(0.3)  # the subscription is open
            run(channel, reflected(channel, pb, "timetablerproto.TimetablerService"), changes, folder)
        finally:
            daemon.terminate()
            hub.terminate()
            daemon.wait(timeout=10)
            hub.wait(timeout=10)
            log.close()
            if FAILURES:
                print(open(os.path.join(folder, "run.log")).read())
    if FAILURES:
        sys.exit("%d checks failed" % len(FAILURES))


def run(channel, pool, changes, folder):
    def call(method, request, reply="timetablerproto.EmptyMessage"):
        stub = channel.unary_unary(SERVICE + method, request_serializer=lambda m: m.SerializeToString(),
                                   response_deserializer=message(pool, reply).FromString)
        try:
            return grpc.StatusCode.OK, stub(request, timeout=TIMEOUT)
        except grpc.RpcError as e:
            return e.code(), e.details()

    M = lambda name: message(pool, "timetablerproto." + name)
    Empty, AddStory, AddTask, Action, Task, Story, Stories, String, Selector = (
        M("EmptyMessage"), M("AddStoryMessage"), M("AddTaskMessage"), M("Action"), M("Task"), M("Story"),
        M("Stories"), M("String"), M("TaskSelector"))
    expected = 0

    def changed(what):
        nonlocal expected
        expected += 1
        check(changes.wait(expected) == expected, "%s: one notification (%d seen)" % (what, changes.count()))

    code, reply = call("DefaultActions", Empty(), "timetablerproto.DefaultActionsMessage")
    names = [a.Name for a in reply.Actions] if code == grpc.StatusCode.OK else []
    check(len(names) == 9 and names[5] == "Change player mode" and
          reply.Actions[5].DynamicLabel == "Mode (0=USB, 1=Bluetooth, 2=Radio, 4=Dante Ready\u2122)",
          "DefaultActions: nine entries, the label in UTF-8")

    check(call("AddStory", AddStory(Name="Night", Every=1, What="day", Enabled=True))[0] == grpc.StatusCode.OK,
          "AddStory Night")
    changed("AddStory")
    code, details = call("AddStory", AddStory(Name="Night", Every=2, What="week"))
    check(code == grpc.StatusCode.UNKNOWN and details == "a story with name Night already exists",
          "a second Night: %s %s" % (code, details))
    check(call("AddTask", AddTask(Story="Night", At="22:00", Action=Action(Address="/micro/power", Parameters=["0"]),
                                  Hosts=["127.0.0.1"], Enabled=True))[0] == grpc.StatusCode.OK, "AddTask")
    changed("AddTask")
    code, details = call("AddTask", AddTask(Story="Day", At="1:00"))
    check(details == "story Day not found", "AddTask to no story: %s" % details)
    check(call("AddStory", AddStory(Name="Odd", Every=1, What="fortnight", Enabled=True))[0] == grpc.StatusCode.OK,
          "AddStory Odd")
    changed("AddStory Odd")
    code, details = call("AddTask", AddTask(Story="Odd", At="1:00", Enabled=True))
    check(code == grpc.StatusCode.UNKNOWN and details == "unrecognized time unit fortnight",
          "a task of a fortnight story is saved and fails: %s" % details)
    changed("AddTask Odd")

    code, stories = call("List", Empty(), "timetablerproto.Stories")
    night = stories.Stories[0]
    check([s.Name for s in stories.Stories] == ["Night", "Odd"] and len(night.Tasks) == 1 and
          len(night.Tasks[0].Id) == 36 and night.Tasks[0].Action.Parameters == ["0"] and
          stories.Stories[1].Tasks[0].Action.Address == "", "List: two stories, the task without Action stored empty")
    task_id = night.Tasks[0].Id
    # The fortnight story still fails every rebuild, after the change is saved and announced.
    check(call("EditTask", Task(Id=task_id, At="23:00", Enabled=True))[1] == "unrecognized time unit fortnight",
          "EditTask")
    changed("EditTask")
    code, stories = call("List", Empty(), "timetablerproto.Stories")
    check(list(stories.Stories[0].Tasks[0].Hosts) == [], "EditTask without Hosts empties them")
    check(call("EditStory", AddStory(Name="Odd", Every=1, What="hours", Enabled=False))[0] == grpc.StatusCode.OK,
          "EditStory")
    changed("EditStory")
    check(call("RemoveTask", Selector(Story="Night", Id=task_id))[0] == grpc.StatusCode.OK, "RemoveTask")
    changed("RemoveTask")
    check(call("RemoveTask", Selector(Story="Night", Id=task_id))[1] == "task with id %s not found" % task_id,
          "RemoveTask again")
    check(call("RemoveStory", String(Value="Nope"))[1] == "story named Nope not found", "RemoveStory of no story")
    imported = Stories(Stories=[Story(Name="A", Every=1, What="day", Enabled=True,
                                      Tasks=[Task(Id="same", At="7:00"), Task(Id="same", At="8:00"), Task(Id="")]),
                                Story(Name="B"), Story(Name="C")])
    check(call("Import", imported)[0] == grpc.StatusCode.OK, "Import")
    changed("Import")
    check(call("RemoveStory", String(Value="A"))[0] == grpc.StatusCode.OK, "RemoveStory A")
    changed("RemoveStory")
    code, stories = call("List", Empty(), "timetablerproto.Stories")
    check([s.Name for s in stories.Stories] == ["C", "B"], "removing A of A, B, C leaves C, B")
    check(open(os.path.join(folder, "conf", "timetabler.json")).read().startswith('{"Stories":[{"Name":"C"'),
          "the file holds the list")
    check(call("Clear", Empty())[0] == grpc.StatusCode.OK, "Clear")
    changed("Clear")
    code, stories = call("List", Empty(), "timetablerproto.Stories")
    check(len(stories.Stories) == 0, "nothing after Clear")
    seen = changes.seen[0] if changes.seen else None
    check(seen is not None and seen[0].endswith("scheduler") and seen[1:] == ("string", "change", "TIMETABLER", 0),
          "the notification: %s" % (seen,))


if __name__ == "__main__":
    main()
