"""Checks three contracts on the wire, from outside C++: it starts the wire server, lists its
services and methods through standard server reflection, compares them with the wire names that
peers use, and calls methods by wire name with requests encoded by hand.

Usage: wire_check.py SERVER REFLECTION_PB2
  SERVER          the wire server program
  REFLECTION_PB2  reflection_pb2.py generated from grpc/reflection/v1alpha/reflection.proto
"""

import importlib.util
import json
import select
import struct
import subprocess
import sys

import grpc
from google.protobuf import descriptor_pb2, descriptor_pool, message_factory

TIMEOUT = 5.0
REFLECTION = "grpc.reflection.v1alpha.ServerReflection"

# What peers call: per service, its schema file and its methods in service order
# (name, request, reply, client streaming, server streaming).
EXPECTED = {
    "protofiles.NotificationService": ("handler.proto", [
        ("OpenNotificationStream", "protofiles.EmptyMessage", "protofiles.Notification", False, True),
        ("BroadcastNotification", "protofiles.Notification", "protofiles.EmptyMessage", False, False),
        ("GetConfiguration", "protofiles.EmptyMessage", "protofiles.JsonData", False, False),
        ("SaveBlobData", "protofiles.JsonData", "protofiles.EmptyMessage", False, False),
        ("ReadBlobData", "protofiles.EmptyMessage", "protofiles.JsonData", False, False),
    ]),
    "itemstoreproto.ItemstoreService": ("itemstore.proto", [
        ("GetItem", "itemstoreproto.String", "itemstoreproto.String", False, False),
        ("SetItem", "itemstoreproto.KeyItem", "itemstoreproto.EmptyMessage", False, False),
        ("DeleteItem", "itemstoreproto.String", "itemstoreproto.EmptyMessage", False, False),
        ("GetAll", "itemstoreproto.EmptyMessage", "itemstoreproto.AllItems", False, False),
        ("DeleteAll", "itemstoreproto.EmptyMessage", "itemstoreproto.EmptyMessage", False, False),
    ]),
    "keyactorproto.KeyactorService": ("keyactor.proto", [
        ("GetDongleStatus", "keyactorproto.EmptyRequest", "keyactorproto.Boolean", False, False),
        ("SetVolumeType", "keyactorproto.SetVolumeTypeRequest", "keyactorproto.EmptyRequest", False, False),
        ("GetVolumeType", "keyactorproto.EmptyRequest", "keyactorproto.SetVolumeTypeRequest", False, False),
        ("GetAllDspVolumeBlock", "keyactorproto.EmptyRequest", "keyactorproto.BlockInfoList", False, False),
        ("AddBlockToGroup", "keyactorproto.BlockInfo", "keyactorproto.EmptyRequest", False, False),
        ("GetGroup", "keyactorproto.EmptyRequest", "keyactorproto.BlockInfoList", False, False),
        ("ResetGroup", "keyactorproto.EmptyRequest", "keyactorproto.EmptyRequest", False, False),
        ("SetAlignedMode", "keyactorproto.Boolean", "keyactorproto.EmptyRequest", False, False),
        ("GetAlignedMode", "keyactorproto.EmptyRequest", "keyactorproto.Boolean", False, False),
        ("SetVolumeOffsetDB", "keyactorproto.SetVolumeOffsetDBRequest", "keyactorproto.EmptyRequest", False, False),
        ("GetVolumeOffsetDB", "keyactorproto.EmptyRequest", "keyactorproto.SetVolumeOffsetDBRequest", False, False),
    ]),
}

# Must match the document that the wire server answers to GetConfiguration.
CONFIGURATION = {"amplifier": {"model": "wire-check"}}


def varint(n):
    out = bytearray()
    while True:
        byte = n & 0x7F
        n >>= 7
        if n:
            out.append(byte | 0x80)
        else:
            out.append(byte)
            return bytes(out)


def text_field(number, text):
    """A length-delimited field (wire type 2) holding UTF-8 text."""
    data = text.encode()
    return varint(number << 3 | 2) + varint(len(data)) + data


def float_field(number, value):
    """A 32-bit field (wire type 5): little-endian IEEE float."""
    return varint(number << 3 | 5) + struct.pack("<f", value)


class Report:
    def __init__(self):
        self.passed = 0
        self.failed = 0

    def check(self, ok, what):
        if ok:
            self.passed += 1
            print("ok    " + what)
        else:
            self.failed += 1
            print("FAIL  " + what)
        return ok


def load_reflection(path):
    # Loaded by path: its own module path (grpc/reflection/...) would clash with the grpc package.
    spec = importlib.util.spec_from_file_location("reflection_pb2", path)
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


def start_server(program):
    server = subprocess.Popen([program], stdin=subprocess.PIPE, stdout=subprocess.PIPE)
    ready, _, _ = select.select([server.stdout], [], [], 10)
    line = server.stdout.readline().decode().split() if ready else []
    if len(line) != 2 or line[0] != "port" or not line[1].isdigit():
        stop_server(server)
        raise SystemExit("wire server did not report its port (got %r)" % (line,))
    return server, int(line[1])


def stop_server(server):
    server.stdin.close()
    try:
        server.wait(timeout=5)
    except subprocess.TimeoutExpired:
        server.kill()
        server.wait()


def reflect(channel, pb, requests):
    """One reflection stream: sends the requests, returns one response per request."""
    info = channel.stream_stream(
        "/%s/ServerReflectionInfo" % REFLECTION,
        request_serializer=pb.ServerReflectionRequest.SerializeToString,
        response_deserializer=pb.ServerReflectionResponse.FromString)
    return list(info(iter(requests), timeout=TIMEOUT))


def check_reflection(channel, pb, report):
    """Compares the listed services and each one's methods with EXPECTED; returns a pool of the
    reflected schema files."""
    (listing,) = reflect(channel, pb, [pb.ServerReflectionRequest(list_services="")])
    listed = sorted(s.name for s in listing.list_services_response.service)
    report.check(listed == sorted(list(EXPECTED) + [REFLECTION]),
                 "services listed by reflection: %s" % ", ".join(listed))

    pool = descriptor_pool.DescriptorPool()
    added = set()
    replies = reflect(channel, pb, [pb.ServerReflectionRequest(file_containing_symbol=name)
                                    for name in EXPECTED])
    for (service_name, (file_name, methods)), reply in zip(EXPECTED.items(), replies):
        if reply.HasField("error_response"):
            report.check(False, "%s: reflection error %s" % (service_name,
                                                              reply.error_response.error_message))
            continue
        files = [descriptor_pb2.FileDescriptorProto.FromString(raw)
                 for raw in reply.file_descriptor_response.file_descriptor_proto]
        for f in files:
            if f.name not in added:
                pool.Add(f)
                added.add(f.name)
        package, _, short = service_name.rpartition(".")
        owner = [f for f in files if f.package == package and any(s.name == short for s in f.service)]
        if not report.check(len(owner) == 1 and owner[0].name == file_name,
                            "%s is declared in %s" % (service_name, file_name)):
            continue
        (service,) = [s for s in owner[0].service if s.name == short]
        got = [(m.name, m.input_type.lstrip("."), m.output_type.lstrip("."),
                m.client_streaming, m.server_streaming) for m in service.method]
        for i, want in enumerate(methods):
            have = got[i] if i < len(got) else None
            report.check(have == want, "/%s/%s: %s" % (
                service_name, want[0], "as expected" if have == want else "got %r, want %r" % (have, want)))
        for extra in got[len(methods):]:
            report.check(False, "%s has a method not expected: %s" % (service_name, extra[0]))
    return pool


def message_class(pool, name):
    descriptor = pool.FindMessageTypeByName(name)
    if hasattr(message_factory, "GetMessageClass"):
        return message_factory.GetMessageClass(descriptor)
    return message_factory.MessageFactory(pool).GetPrototype(descriptor)


def call(channel, wire_name, request):
    """A unary call by wire name with raw bytes in and out."""
    return channel.unary_unary(wire_name)(request, timeout=TIMEOUT)


def check_calls(channel, pool, report):
    reply = call(channel, "/protofiles.NotificationService/GetConfiguration", b"")
    report.check(reply == text_field(1, json.dumps(CONFIGURATION, separators=(",", ":"))),
                 "GetConfiguration answers JsonData field 1 with the document, bytes %s" % reply.hex())
    decoded = message_class(pool, "protofiles.JsonData").FromString(reply)
    report.check(json.loads(decoded.Content) == CONFIGURATION,
                 "JsonData.Content read through the reflected schema")

    for key, data in (("b", "2"), ("a", "1")):
        reply = call(channel, "/itemstoreproto.ItemstoreService/SetItem",
                     text_field(1, key) + text_field(2, data))
        report.check(reply == b"", "SetItem %s=%s answers an empty message" % (key, data))
    reply = call(channel, "/itemstoreproto.ItemstoreService/GetItem", text_field(1, "a"))
    report.check(reply == text_field(1, "1"), "GetItem a answers String 1, bytes %s" % reply.hex())
    reply = call(channel, "/itemstoreproto.ItemstoreService/GetAll", b"")
    items = message_class(pool, "itemstoreproto.AllItems").FromString(reply).Items
    listed = [(item.Key, item.Data) for item in items]
    report.check(listed == [("a", "1"), ("b", "2")], "GetAll lists %r in key order" % (listed,))

    # 2.5 dB travels as key 0x0D and a little-endian float.
    offset = float_field(1, 2.5)
    report.check(offset == bytes.fromhex("0d00002040"), "Offset 2.5 encodes as 0d 00 00 20 40")
    call(channel, "/keyactorproto.KeyactorService/SetVolumeOffsetDB", offset)
    reply = call(channel, "/keyactorproto.KeyactorService/GetVolumeOffsetDB", b"")
    report.check(reply == offset, "GetVolumeOffsetDB answers the offset set, bytes %s" % reply.hex())

    # A name that differs only in letter case is another method.
    try:
        call(channel, "/protofiles.NotificationService/getConfiguration", b"")
        report.check(False, "a misspelt wire name is refused")
    except grpc.RpcError as error:
        report.check(error.code() == grpc.StatusCode.UNIMPLEMENTED,
                     "a misspelt wire name is refused with %s" % error.code().name)


def main():
    if len(sys.argv) != 3:
        raise SystemExit(__doc__)
    pb = load_reflection(sys.argv[2])
    report = Report()
    server, port = start_server(sys.argv[1])
    try:
        with grpc.insecure_channel("127.0.0.1:%d" % port) as channel:
            grpc.channel_ready_future(channel).result(timeout=TIMEOUT)
            pool = check_reflection(channel, pb, report)
            try:
                check_calls(channel, pool, report)
            except (grpc.RpcError, KeyError) as error:
                report.check(False, "calls by wire name: %s" % error)
    finally:
        stop_server(server)
    print("wire_check: %d passed, %d failed" % (report.passed, report.failed))
    return 1 if report.failed else 0


if __name__ == "__main__":
    sys.exit(main())
