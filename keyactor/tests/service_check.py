"""KeyactorService from outside C++: starts the built keyactor, reads its schema back through
standard server reflection, and calls its rpcs by wire name with requests encoded by hand.

Usage: service_check.py KEYACTOR SCHEME REFLECTION_PB2
  KEYACTOR        the built program
  SCHEME          a DSP scheme file with volume blocks
  REFLECTION_PB2  reflection_pb2.py generated from grpc/reflection/v1alpha/reflection.proto
"""

import importlib.util
import os
import socket
import struct
import subprocess
import sys
import tempfile
import time

import grpc
from google.protobuf import descriptor_pb2, descriptor_pool, message_factory

TIMEOUT = 5.0
SERVICE = "/keyactorproto.KeyactorService/"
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


def text(number, value):
    data = value.encode()
    return varint(number << 3 | 2) + varint(len(data)) + data


def block(section, channel, name):
    return text(1, section) + text(2, channel) + text(3, name)


def load_reflection(path):
    spec = importlib.util.spec_from_file_location("reflection_pb2", path)
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


def call(channel, method, request=b""):
    """(code, reply bytes or the status's message)."""
    try:
        return grpc.StatusCode.OK, channel.unary_unary(SERVICE + method)(request, timeout=TIMEOUT)
    except grpc.RpcError as e:
        return e.code(), e.details()


def reflected_pool(channel, pb):
    info = channel.stream_stream(
        "/grpc.reflection.v1alpha.ServerReflection/ServerReflectionInfo",
        request_serializer=pb.ServerReflectionRequest.SerializeToString,
        response_deserializer=pb.ServerReflectionResponse.FromString)
    (listing, files) = list(info(iter([pb.ServerReflectionRequest(list_services=""),
                                       pb.ServerReflectionRequest(file_containing_symbol="keyactorproto.KeyactorService")]),
                                 timeout=TIMEOUT))
    names = sorted(s.name for s in listing.list_services_response.service)
    check("keyactorproto.KeyactorService" in names, "reflection lists KeyactorService (%s)" % names)
    pool = descriptor_pool.DescriptorPool()
    for raw in files.file_descriptor_response.file_descriptor_proto:
        pool.Add(descriptor_pb2.FileDescriptorProto.FromString(raw))
    return pool


def message(pool, name):
    descriptor = pool.FindMessageTypeByName("keyactorproto." + name)
    if hasattr(message_factory, "GetMessageClass"):
        return message_factory.GetMessageClass(descriptor)
    return message_factory.MessageFactory(pool).GetPrototype(descriptor)


def main():
    program, scheme, reflection = sys.argv[1:4]
    pb = load_reflection(reflection)
    port = free_port()
    with tempfile.TemporaryDirectory() as folder:
        os.mkdir(os.path.join(folder, "dev"))
        env = dict(os.environ, KEYACTOR_GRPC_SERVER_URL="127.0.0.1:%d" % port,
                   NOTIFICATION_GRPC_SERVER_URL="127.0.0.1:1", DSP_GRPC_SERVER_URL="127.0.0.1:1",
                   TUNEPLAY_GRPC_SERVER_URL="127.0.0.1:1", BLUETOOTH_GRPC_SERVER_URL="127.0.0.1:1")
        args = [program, "-devdir", os.path.join(folder, "dev"), "-dfp", scheme,
                "-cfg", os.path.join(folder, "keyactor.json"), "-prm", os.path.join(folder, "param.json"),
                "-cmdfile", os.path.join(folder, "commands.json")]
        log = open(os.path.join(folder, "keyactor.log"), "w")
        daemon = subprocess.Popen(args, env=env, stdout=log, stderr=log)
        try:
            channel = grpc.insecure_channel("127.0.0.1:%d" % port)
            grpc.channel_ready_future(channel).result(timeout=20)
            run(channel, reflected_pool(channel, pb))
        finally:
            daemon.terminate()
            daemon.wait(timeout=10)
            log.close()
            if FAILURES:
                print(open(os.path.join(folder, "keyactor.log")).read())
    if FAILURES:
        sys.exit("%d checks failed" % len(FAILURES))


def run(channel, pool):
    Boolean = message(pool, "Boolean")
    List = message(pool, "BlockInfoList")
    Step = message(pool, "SetVolumeOffsetDBRequest")
    Type = message(pool, "SetVolumeTypeRequest")

    code, reply = call(channel, "GetDongleStatus")
    check(code == grpc.StatusCode.OK and reply == b"", "no receiver: GetDongleStatus answers false (zero bytes)")

    check(call(channel, "SetVolumeType", varint(1 << 3) + varint(1))[0] == grpc.StatusCode.OK, "SetVolumeType 1")
    code, reply = call(channel, "SetVolumeType", varint(1 << 3) + varint(2))
    check(code == grpc.StatusCode.UNKNOWN and reply == "error: wrong value (0: player , 1: dsp)",
          "SetVolumeType 2 fails: %s %s" % (code, reply))
    check(Type.FromString(call(channel, "GetVolumeType")[1]).ToSet == 1, "the type stays 1")
    check(call(channel, "SetVolumeType", b"")[0] == grpc.StatusCode.OK, "an empty SetVolumeType")
    check(call(channel, "GetVolumeType")[1] == b"", "selects the player (0)")

    # 2.5 dB travels as key 0x0D and a little-endian float.
    check(call(channel, "SetVolumeOffsetDB", bytes([0x0D, 0x00, 0x00, 0x20, 0x40]))[0] == grpc.StatusCode.OK,
          "SetVolumeOffsetDB 2.5")
    code, reply = call(channel, "GetVolumeOffsetDB")
    check(reply == bytes([0x0D, 0x00, 0x00, 0x20, 0x40]), "GetVolumeOffsetDB answers 2.5, bytes %s" % reply.hex())
    for bad in (0.0, 100.0, -1.0, 150.0, float("nan")):
        code, reply = call(channel, "SetVolumeOffsetDB", b"\x0d" + struct.pack("<f", bad))
        check(code == grpc.StatusCode.UNKNOWN and reply == "invalid offset, must be >= 0 and <= 100",
              "SetVolumeOffsetDB %s fails: %s" % (bad, reply))
    check(Step.FromString(call(channel, "GetVolumeOffsetDB")[1]).Offset == 2.5, "the step stays 2.5")

    code, reply = call(channel, "GetAllDspVolumeBlock")
    all_before = [(b.Section, b.Channel, b.Block) for b in List.FromString(reply).Available]
    check(("OUTPUT", "CHL001", "VOLUME01") in all_before and all_before == sorted(all_before),
          "GetAllDspVolumeBlock lists the scheme's volume blocks in order (%d)" % len(all_before))
    check(call(channel, "AddBlockToGroup", block("output", "chl001", "volume01"))[0] == grpc.StatusCode.OK,
          "AddBlockToGroup in lower case")
    check(call(channel, "AddBlockToGroup", block("OUTPUT", "CHL001", "VOLUME01"))[0] == grpc.StatusCode.OK,
          "adding it again succeeds")
    code, reply = call(channel, "AddBlockToGroup", block("output", "chl009", "Volume01"))
    check(code == grpc.StatusCode.UNKNOWN and reply == "block output.chl009.Volume01 to volume control group: not found",
          "a block that is not listed: %s" % reply)
    group = [(b.Section, b.Channel, b.Block) for b in List.FromString(call(channel, "GetGroup")[1]).Available]
    check(group == [("OUTPUT", "CHL001", "VOLUME01")], "GetGroup: %s" % group)
    check(call(channel, "ResetGroup")[0] == grpc.StatusCode.OK, "ResetGroup")
    check(call(channel, "GetGroup")[1] == b"", "the group is empty (zero bytes)")
    after = [(b.Section, b.Channel, b.Block) for b in List.FromString(call(channel, "GetAllDspVolumeBlock")[1]).Available]
    check(after == all_before, "GetAllDspVolumeBlock answers the same blocks after")

    check(call(channel, "SetAlignedMode", varint(1 << 3) + varint(1))[0] == grpc.StatusCode.OK, "SetAlignedMode true")
    check(Boolean.FromString(call(channel, "GetAlignedMode")[1]).Value, "GetAlignedMode true")
    check(call(channel, "SetAlignedMode", b"")[0] == grpc.StatusCode.OK, "SetAlignedMode false (zero bytes)")
    check(call(channel, "GetAlignedMode")[1] == b"", "GetAlignedMode false")


if __name__ == "__main__":
    main()
