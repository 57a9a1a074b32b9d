#!/usr/bin/python3
"""A third-party Modbus RTU slave (pymodbus) on a serial device, for interoperability tests.

Usage: pymodbus_slave.py DEVICE ADDRESS
Holding registers 0..2099 are mapped (PDID n lives at registers 2n and 2n+1); register 2034
holds 0x0000 and 2035 holds 0x0004, as PDID 1017 (DPoles) of a drive would. Any register
from 2100 up is unmapped and answers the standard "illegal data address" exception.
"""
import sys
import termios

# On a pseudo-terminal Linux drops PARENB and tcsetattr then reports EINVAL although the
# rest of the settings took effect; without this pyserial would give up on odd parity.
_tcsetattr = termios.tcsetattr


def _tolerant_tcsetattr(fd, when, attributes):
    try:
        _tcsetattr(fd, when, attributes)
    except termios.error as error:
        if error.args[0] != 22:
            raise


termios.tcsetattr = _tolerant_tcsetattr

from pymodbus.datastore import ModbusSequentialDataBlock, ModbusServerContext, ModbusSlaveContext  # noqa: E402
from pymodbus.server import StartSerialServer  # noqa: E402
from pymodbus.transaction import ModbusRtuFramer  # noqa: E402


def main():
    device, address = sys.argv[1], int(sys.argv[2])
    registers = [0] * 2100
    registers[2035] = 4
    block = ModbusSequentialDataBlock(0, registers)
    slave = ModbusSlaveContext(hr=block, zero_mode=True)
    context = ModbusServerContext(slaves={address: slave}, single=False)
    print("ready", flush=True)
    StartSerialServer(context=context, framer=ModbusRtuFramer, port=device, baudrate=38400,
                      bytesize=8, parity="O", stopbits=1, timeout=0.005)


if __name__ == "__main__":
    main()
