#!/usr/bin/env python3
"""Writes the seed corpora fuzz/corpus/<target>/ from the frames below.

Seeds follow each harness's input layout (see the comment at the top of each fuzz/*.cpp);
the frames are the ones the tool and the drive exchange. Inputs that once crashed are kept
as files of their own (crash-*) and are not touched here.

    python3 fuzz/seeds.py
"""
import pathlib
import struct

CORPUS = pathlib.Path(__file__).resolve().parent / "corpus"


def crc(data: bytes) -> bytes:
    """CRC-16/MODBUS, high accumulator byte first as the tool sends it."""
    value = 0xFFFF
    for byte in data:
        value ^= byte
        for _ in range(8):
            value = (value >> 1) ^ 0xA001 if value & 1 else value >> 1
    return bytes([value & 0xFF, value >> 8])


def framed(data: bytes) -> bytes:
    return data + crc(data)


def u16(value: int) -> bytes:
    return struct.pack(">H", value)


def u32(value: int) -> bytes:
    return struct.pack(">I", value)


def field(text: str, width: int) -> bytes:
    return text.encode().ljust(width, b"\0")


# ---- Answers of a drive at address 1 ----

def read_answer(value: int) -> bytes:
    return framed(b"\x01\x03\x04" + u32(value))


def description_answer(name: str, type_code: int, minimum: int, maximum: int) -> bytes:
    body = b"\x01\x42\x00" + field(name, 24) + bytes([type_code - 1])
    body += u32(minimum) + u32(maximum) + u32(0) + u32(7) + field("rpm", 24) + b"\x00\x00"
    return framed(body)


def status_variables_answer() -> bytes:
    words = [1000, 2000, 0x3F800000, 0x40000000, 0x41200000, 1, 0x41, 0, 0, 5, 0, 0, 0, 0]
    return framed(b"\x01\x41\x06\x00\x38" + b"".join(u32(w) for w in words))


def first_package_answer() -> bytes:
    payload = struct.pack("<hhh", 800, 200, 4)
    payload += b"".join(field(n, 20) for n in ("PFB", "V", "I", "VBUS")) + bytes([4, 4, 2, 2])
    return framed(b"\x01\x41\x15" + u16(len(payload)) + payload)


def next_package_answer(number: int, data: bytes) -> bytes:
    return framed(b"\x01\x41\x16" + u16(number) + bytes([len(data)]) + data)


def motion_task_record(task: int, next_task: int = 0) -> bytes:
    """The 42-byte record, little-endian: number, target, velocity, velocity counts,
    acceleration, deceleration, control word, reserved, tab number, reserved, next, delay."""
    return struct.pack("<HqIIIIIIHHHH", task, 100000, 1000, 0, 500, 500, 0x0001, 0, 0, 0, next_task, 10)


def motion_task_answer(task: int) -> bytes:
    record = motion_task_record(task)
    return framed(b"\x01\x41\x08" + u16(len(record)) + record)


# ---- receive_frame: [retries] then operations; every sent frame takes [u16 length][chunk][bytes] ----

# In the order of kOperations in receive_frame.cpp.
OP = {name: index for index, name in enumerate([
    "read", "write", "description", "read_string", "write_string", "status_variables",
    "list_indices", "first_package", "next_package", "record_status", "motion_task", "erase_tasks",
    "command_status", "enable", "load_nv", "firmware_request", "firmware_package", "single_attempt",
    "forget", "raw_transact"])}


def reply(frame: bytes, chunk: int = 0) -> bytes:
    return u16(len(frame)) + bytes([chunk]) + frame


def op(name: str, arguments: bytes = b"", *replies: bytes) -> bytes:
    return bytes([OP[name]]) + arguments + b"".join(replies)


RECEIVE = {
    "read_write": b"\x00" + op("read", u16(1000), reply(read_answer(0x42C80000)))
                  + op("write", u16(1000) + b"\x07" + u32(0x42C80000), reply(framed(b"\x01\x10\x07\xD0\x00\x02"))),
    "description_check": b"\x00" + op("description", u16(1999),
                                      reply(description_answer("Custom", 4, 0xFFFFFF00, 0x100)), b"\x04" + u32(5)),
    "strings": b"\x00" + op("read_string", u16(1411), reply(framed(b"\x01\x64\x06Z520-1")))
               + op("write_string", u16(1411) + b"\x04abcd", reply(framed(b"\x01\x65"))),
    "status_list": b"\x00" + op("status_variables", b"", reply(status_variables_answer()))
                   + op("list_indices", u16(1), reply(framed(b"\x01\x45\x06\x00\x01\x00\x02\x00\x04"))),
    # Three attempts also allow three reads of a length-field answer's data: in chunks of 6.
    "scope": b"\x02" + op("record_status", b"", reply(framed(b"\x01\x41\x14\x00\x00")))
             + op("first_package", b"", reply(first_package_answer()))
             + op("next_package", b"\x10", reply(next_package_answer(1, bytes(range(16))), 6))
             + op("next_package", b"\x04", reply(next_package_answer(-1 & 0xFFFF, bytes(8)))),
    "motion_tasks": b"\x00" + op("motion_task", u16(3), reply(motion_task_answer(3)))
                    + op("erase_tasks", b"", reply(framed(b"\x01\x41\x0A\x00\xB4")))
                    + op("command_status", b"", reply(framed(b"\x01\x43\x80\x0A"))),
    "enable_rejected": b"\x00" + op("enable", b"", reply(framed(b"\x01\xC1\x12\x00\x04\x00\x00\x00\x11")))
                       + op("enable", b"", reply(framed(b"\x01\x41\x0B"))),
    "exceptions_retries": b"\x02" + op("read", u16(49), reply(framed(b"\x01\x83\x02")), reply(b""),
                                       reply(framed(b"\x01\x83\x05\x00\x02\x0B\x0C"))),
    "firmware": b"\x00" + op("firmware_request", u16(2) + u16(400), reply(framed(b"\x02\x47")))
                + op("firmware_package", u16(1) + b"\x04\x01\x02\x03\x04", reply(framed(b"\x02\x48\x00\x01"))),
    "raw": b"\x00" + op("raw_transact", b"\x02\x01\x43" + u16(8) + b"\x06\x00\x00",
                        reply(framed(b"\x01\x43\x00\x00"))),
}


# ---- decode: the frame itself ----

DECODE = {
    "read_request": framed(b"\x01\x03\x07\xD0\x00\x02"),
    "read_answer": read_answer(0x42C80000),
    "write_request": framed(b"\x01\x10\x07\xD0\x00\x02\x04\x42\xC8\x00\x00"),
    "description_answer": description_answer("VBUS", 7, 0, 0x43C80000),
    "status_variables_answer": status_variables_answer(),
    "first_package_answer": first_package_answer(),
    "scope_config_request": framed(b"\x01\x41\x10\x00\x54" + struct.pack("<hh", 4, 200)
                                   + b"".join(field(n, 20) for n in ("PFB", "V", "I", "VBUS"))),
    "step_request": framed(b"\x01\x41\x18\x0C" + struct.pack("<hfhf", 100, 50.0, 200, -50.0)),
    "rejection_answer": framed(b"\x01\xC1\x12\x00\x04\x00\x00\x00\x11"),
    "exception_answer": framed(b"\x01\x83\x02"),
    "write_string_request": framed(b"\x01\x65\x0B\x06\x04abcd"),
    "download_package_request": framed(b"\x02\x48\x00\x01\x04\x01\x02\x03\x04"),
    "hex_text": b"01 03 07 D0, 0x00 0x02\t0104",
}


# ---- settings: [E][E bytes of a value written to every key] then the file ----

SETTINGS_FILE = (
    "\ufeff;--------------------------------------------------------------------------------\r\n"
    "; INI file used by the Z520 Option Card Tool version 3\r\n"
    "MainWindowX = 10\r\nMainWindowY = -20 ; placed by hand\r\nMainWindowWidth=800\r\n"
    "CommPort = 3\r\nBaudRate = 38400\r\nModbusAddress = 1\r\n"
    "OpenDirectory = /home/user/drives\r\nSaveDirectory = ; chosen later\r\nShowHistory = True\r\n"
    "SaveNVDuration = 53.500000\r\nColdStartDuration = 1e1\r\n"
    "ExtraPDIDs001 = 49\r\nExtraPDIDs002 = 1000\r\nExtraPDIDs003 = 12 ms\r\nExtraPDIDs005 = 7\r\n"
    "ScopePlot1Color = RGB(255, 0, 0)\r\nScopeShadowColor = rgb( 1 ,2,3 )\r\n"
    "CommPortDevice3 = /dev/ttyUSB9\r\nCommportRetries = 2\r\nSetMotionTaskDelay 600\r\n"
)

SETTINGS = {
    "main": b"\x0c/srv/drive 2" + SETTINGS_FILE.encode(),
    "template_excerpt": b"\x00" + (
        ";" + "-" * 82 + "\n; Serial port and communication definitions\n;" + "-" * 82 + "\n"
        "CommPort = \nBaudRate = \nModbusAddress = \n\n"
        "; Motion task requests can be slow.\nSetMotionTaskDelay = \n\n"
        "ExtraPDIDs001 = \nGetNextDataPkgDelay = 250\n").encode(),
    "no_equals": b"\x0b12 ms\r\nnext" + b"OpenDirectory /tmp ; old\nsavedirectory=a;b\nExtraPDIDs001=x\n",
    "empty": b"\x00",
}


# ---- markup: [char width][line height][u16 width][alignment][measured] then the text ----

def markup(text: str, alignment: int = 0, width: int = 200, measured: int = 0) -> bytes:
    return bytes([7, 14]) + u16(width) + bytes([alignment, measured]) + text.encode()


MARKUP = {
    "styles": markup("$Red{$B{Conflict}} and $I{italic} $Blue{b}$DarkRed{d}$Green{g}$X{plain}"),
    "shifted": markup("V_{rms}/V and x^{2}_{i}", 1),
    "symbols": markup("50&degrees; 10&Omega; a&dot;b &unknown; &amp", 2),
    "escapes_breaks": markup("a\\$B{b}\\\\\nsecond line\n\\", 0, 20),
    "malformed": markup("}$B{open _{ ^{ $Name without brace", 2, 0xFFF0, 0x82),
}


# ---- sim: frames [flags: bit 0 appends the CRC][time step, 2 ms][length][bytes] ----

def request(data: bytes, step: int = 1, event: int = 0) -> bytes:
    return bytes([1 | event << 1, step, len(data)]) + data


def read_pdid(pdid: int, step: int = 1) -> bytes:
    return request(b"\x01\x03" + u16(pdid * 2) + b"\x00\x02", step)


def write_pdid(pdid: int, value: int, step: int = 1) -> bytes:
    return request(b"\x01\x10" + u16(pdid * 2) + b"\x00\x02\x04" + u32(value), step)


FLOAT_100 = 0x42C80000
# Save.Parameter, Fault.Reset, CLRFAULT, Enable, MT.Clear.All, MT.Clear, Cold.Start
FUNCTION_PDIDS = [(1200, 1), (1201, 1), (24, 1), (1202, 1), (1202, 0), (1214, 1), (1213, 3), (1204, 1)]
# STATUS, ACTIVE, Enable, Save.Parameter, Error.code, Panic, Warning.Code, Enable.Error.Code,
# OC.setup.SW3, DriveStatus(BU), StatusGroup(BU)
DERIVED_PDIDS = [253, 4, 1202, 1200, 1502, 1503, 1015, 1203, 1403, 1653, 1626]


SIM = {
    "parameters": request(b"\x01\x03\x07\xD0\x00\x02") + request(b"\x01\x10\x07\xD0\x00\x02\x04\x42\xC8\x00\x00")
                  + request(b"\x01\x42\x00\x62") + request(b"\x01\x64\x0B\x06") + request(b"\x01\x65\x0B\x06\x04abcd"),
    "commands": request(b"\x01\x41\x06") + request(b"\x01\x41\x0B") + request(b"\x01\x41\x00")
                + request(b"\x01\x43", 50) + request(b"\x01\x41\x0E") + request(b"\x01\x41\x0D"),
    "motion_tasks": request(b"\x01\x41\x07" + u16(42) + motion_task_record(3, 4))
                    + request(b"\x01\x41\x07" + u16(42) + motion_task_record(200)) + write_pdid(1213, 200)
                    + request(b"\x01\x41\x08\x00\x03") + request(b"\x01\x41\x0A") + request(b"\x01\x45\x00\x01\x10"),
    "scope": request(b"\x01\x41\x10\x00\x54" + struct.pack("<hh", 4, 100)
                     + b"".join(field(n, 20) for n in ("PFB", "V", "I", "VBUS")))
             + request(b"\x01\x41\x12\x00\x1C" + field("V", 20) + struct.pack("<fhh", 10.0, 0, 1))
             + request(b"\x01\x41\x18\x0C" + struct.pack("<hfhf", 100, 500.0, 100, 0.0))
             + request(b"\x01\x41\x14", 100) + request(b"\x01\x41\x15") + request(b"\x01\x41\x16"),
    "firmware": request(b"\x01\x41\x0C", 1, 6) + request(b"\x02\x47" + u32(8) + u16(2) + bytes(4))
                + request(b"\x02\x48\x00\x01\x04\x01\x02\x03\x04") + request(b"\x02\x48\x00\x02\x04\x05\x06\x07\x08"),
    "function_pdids": b"".join(write_pdid(pdid, value, 200) for pdid, value in FUNCTION_PDIDS),
    "derived_pdids": request(b"\x01\x41\x0B", 1, 5) + b"".join(read_pdid(pdid) for pdid in DERIVED_PDIDS),
    # Opmode 0 (digital velocity): J is the jog setpoint; then MJOG at VJOG, Jog, STOP.
    "jog": write_pdid(180, 0) + request(b"\x01\x41\x0B") + write_pdid(1935, FLOAT_100, 50)
           + write_pdid(289, FLOAT_100, 50) + write_pdid(145, 1, 50) + write_pdid(1504, FLOAT_100, 50)
           + read_pdid(280, 100) + write_pdid(254, 1, 100) + read_pdid(280, 255),
    "events_bad_crc": request(b"\x01\x41\x0B", 0, 5) + bytes([0, 3, 4]) + b"\x01\x03\x00\x02"
                      + request(b"\x01\x41\x06", 200, 4),
}

# ---- cns: the file's text ----
CNS_TASK_HEADER = b"Task             Distance         Velocity         Accel            Decel            Control Word     Next Task        Delay"
CNS = {
    "written": b"Z520OptionCard\r\nMotor Model:  RKX11B\r\nDrive Model:  Q50360-CNS\r\nFirmware Version:  201\r\n"
               b"1017         DPoles                   = 4             Polepairs\r\n"
               b"1009         KVP                      = 0.05          A/(rad/s)\r\n"
               + CNS_TASK_HEADER + b"\r\n1                -5000            3000             1000             2000"
               b"             8192             0                15\r\n",
    "grammar_edges": b"1017 DPoles 4\n3000 X = 1\n1999 X = 1\n1 0 0 0 0 0 0 0\n" + CNS_TASK_HEADER.lower()
                     + b"\n0 0 0 0 0 0 0 0\n201 -1 1 1 1 4294967295 0 0\nMotor Model:\nDrive Model:\n",
    "long_line": b"290 VLIMP = " + b"7" * 5000 + b"\n291 VLIMN = 5\r\n",
    "lf_cr_mix": b"\r\n\n\r290\tVLIMP\t=\t2500\tRPM\r\n-5 X = 1\n99999999999999999999 Y = 2\n",
}


def write(target: str, seeds: dict) -> None:
    folder = CORPUS / target
    folder.mkdir(parents=True, exist_ok=True)
    for name, data in seeds.items():
        (folder / name).write_bytes(data)


if __name__ == "__main__":
    for target, seeds in (("receive_frame", RECEIVE), ("decode", DECODE), ("settings", SETTINGS),
                          ("markup", MARKUP), ("sim", SIM), ("cns", CNS)):
        write(target, seeds)
