#!/usr/bin/env python3
"""Writes the committed seed corpora (fuzz/corpus/<target>/). Run it again after
changing a seed here; the fuzz runs never write into these folders."""
import os
import struct

here = os.path.dirname(os.path.abspath(__file__))
maker = bytes([0x00, 0x21, 0x54])


def write(target, name, data):
    folder = os.path.join(here, target)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(bytes(data))


# device_reply: whole version replies (bytes 8 to 14 as the panel reads them),
# the 15-byte reply whose end byte is its last build digit, and near misses.
def reply(fields, tail=b"\xf7"):
    return b"\xf0" + maker + b"\x00\x11\x7e\x04" + bytes(fields) + tail


write("device_reply", "beta", reply([0x11, 2, 5, 0, 0, 0, 40]))
write("device_reply", "alpha-major-0", reply([0x20, 3, 9, 0, 0, 2, 5]))
write("device_reply", "demo", reply([0x32, 10, 123, 0, 1, 0, 0]))
write("device_reply", "release", reply([0x04, 0, 7, 0, 0, 1, 0]))
write("device_reply", "patch-01", reply([0x53, 4, 1, 0, 0, 0, 7]))
write("device_reply", "build-0", reply([0x00, 12, 0, 0, 0, 0, 0]))
write("device_reply", "fifteen-bytes", reply([0x11, 1, 0, 0, 0, 0], tail=b"\xf7"))
write("device_reply", "fourteen-bytes", reply([0x11, 1, 0, 0, 0, 0], tail=b""))
write("device_reply", "eight-bytes", b"\xf0" + maker + b"\x00\x11\x7e\x04")
write("device_reply", "version-request", b"\xf0" + maker + b"\x00\x11\x7e\x04" + bytes(8) + b"\xf7")
write("device_reply", "note-on", [0x90, 0x3C, 0x64])
write("device_reply", "end-byte", [0xF7])


# firmware_table: a small valid table and tables with one fault each.
def message(kind, payload=b""):
    return b"\xf0" + maker + bytes(kind) + payload + b"\xf7"


header = message([0x00, 0x60, 0x51, 0x00])
trailer = message([0x00, 0x60, 0x52, 0x01])
data = [message([0x00, 0x60, 0x52, 0x00], bytes([n, 0x7F, 0x00, 0x15, 0x2A])) for n in range(3)]
valid = header + b"".join(data) + trailer

# The committed table's header, first data message (a whole 512-byte block)
# and trailer: a table the size the transfer really sends, message by message.
with open(os.path.join(here, "..", "..", "updater", "firmware", "tarnwick-firmware.syx"), "rb") as f:
    syx = f.read()
first_data_end = syx.index(b"\xf7", 9) + 1
write("firmware_table", "committed-first-block", syx[:first_data_end] + syx[-9:])
write("firmware_table", "valid", valid)
write("firmware_table", "valid-one-data-message", header + data[0] + trailer)
write("firmware_table", "no-end-byte", valid[:-1])
write("firmware_table", "top-bit-inside", valid[:20] + b"\x85" + valid[21:])
write("firmware_table", "lost-end-byte", header[:-1] + b"".join(data) + trailer)
write("firmware_table", "wrong-maker", header + b"\xf0\x00\x21\x55" + data[0][4:] + trailer)
write("firmware_table", "no-trailer", header + b"".join(data))
write("firmware_table", "long-header", header[:-1] + b"\x00\xf7" + data[0] + trailer)
write("firmware_table", "after-trailer", valid + data[0])
write("firmware_table", "short-message", header + b"\xf0\x00\x21\xf7" + trailer)


# bus_protocol: chunks of [op][length][bytes] carrying wire frames (32-bit
# little-endian payload length and type, then the payload); the op names the
# client slot, and with its top bit a long frame that goes first (see the fuzzer).
HELLO, SET_NAME, CLIENT_INFO, NEXT_CLIENT, SYSTEM_INFO, CREATE_PORT, DELETE_PORT = 1, 2, 3, 4, 5, 6, 7
PORT_INFO, NEXT_PORT, SUBSCRIBE, UNSUBSCRIBE, GET_SUBSCRIPTION, QUERY_SUBSCRIBERS, EVENT = 8, 9, 10, 11, 12, 13, 14


def frame(kind, payload=b""):
    return struct.pack("<II", len(payload), kind) + payload


def text(s):
    return struct.pack("<I", len(s)) + s.encode()


def port(client, number, name, capability):
    return struct.pack("<ii", client, number) + text(name) + struct.pack("<IIiiiii", capability, 0x100002, 16, 0, 0, 0, 0)


def subscription(sender, dest):
    return struct.pack("<iiiiIi", *sender, *dest, 0, 0)


def event(kind, flags, source_port, dest, body=b"", ext=b""):
    # The sequencer's 28-byte event: type, flags, tag, queue, time, source, dest, data.
    head = struct.pack("<BBBB8sBBBB", kind, flags, 0, 253, bytes(8), 0, source_port, *dest)
    return head + (body + bytes(12))[:12] + ext


def chunks(slot, data):
    out = b""
    for i in range(0, len(data), 200):
        chunk = data[i:i + 200]
        out += bytes([slot, len(chunk)]) + chunk
    return out


SUBSCRIBERS = (254, 253)
sysex = bytes([0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7])
connect = (chunks(0, frame(HELLO) + frame(SET_NAME, text("panel"))
                  + frame(CREATE_PORT, port(128, -1, "out", 1 | 32)))
           + chunks(1, frame(HELLO) + frame(SET_NAME, text("Tarnwick"))
                    + frame(CREATE_PORT, port(129, -1, "Tarnwick", 2 | 64))
                    + frame(SUBSCRIBE, subscription((128, 0), (129, 0)))))
write("bus_protocol", "subscribe-and-send",
      connect + chunks(0, frame(EVENT, event(6, 0, 0, SUBSCRIBERS, bytes([0, 60, 100])))
                       + frame(EVENT, event(130, 0x04, 0, SUBSCRIBERS, struct.pack("<I", len(sysex)), sysex))
                       + frame(EVENT, event(6, 0, 0, (129, 0), bytes([0, 62, 90])))))
write("bus_protocol", "queries",
      connect + chunks(2, frame(HELLO) + frame(SYSTEM_INFO) + frame(CLIENT_INFO, struct.pack("<i", 128))
                       + frame(NEXT_CLIENT, struct.pack("<i", -1)) + frame(PORT_INFO, struct.pack("<ii", 129, 0))
                       + frame(NEXT_PORT, struct.pack("<ii", 0, -1))
                       + frame(GET_SUBSCRIPTION, subscription((128, 0), (129, 0)))
                       + frame(QUERY_SUBSCRIBERS, struct.pack("<iiBi", 128, 0, 0, 0))))
write("bus_protocol", "unsubscribe-and-hang-up",
      connect + chunks(1, frame(UNSUBSCRIBE, subscription((128, 0), (129, 0))) + frame(DELETE_PORT, struct.pack("<i", 0)))
      + chunks(0, frame(99)) + chunks(0, frame(HELLO)))
# A third client repeats client 1's subscription (refused: it exists), then
# client 0 sends to its subscribers.
write("bus_protocol", "subscribe-twice",
      connect + chunks(2, frame(HELLO) + frame(SUBSCRIBE, subscription((128, 0), (129, 0))))
      + chunks(0, frame(EVENT, event(6, 0, 0, SUBSCRIBERS, bytes([0, 60, 100])))))
# Client 2 also listens to client 0; client 1 deletes its port, which ends
# client 1's subscription but keeps client 2's.
write("bus_protocol", "delete-port-keeps-others",
      connect + chunks(2, frame(HELLO) + frame(CREATE_PORT, port(130, -1, "listener", 2 | 64))
                       + frame(SUBSCRIBE, subscription((128, 0), (130, 0))))
      + chunks(1, frame(DELETE_PORT, struct.pack("<i", 0)))
      + chunks(0, frame(EVENT, event(6, 0, 0, SUBSCRIBERS, bytes([0, 64, 1])))))
# A long frame (op's top bit; 64 KiB name) with the start of the next header
# after it, so the decoder compacts its buffer on the next bytes.
hello = frame(HELLO)
write("bus_protocol", "long-frame", bytes([0x80, 0, 3]) + hello[:3] + bytes([0, len(hello) - 3]) + hello[3:])
write("bus_protocol", "split-header", bytes([0, 3]) + frame(HELLO)[:3] + bytes([0, 5]) + frame(HELLO)[3:])
write("bus_protocol", "oversized-length", chunks(2, struct.pack("<II", 0x7FFFFFFF, EVENT)))
