"""The resources of a Windows program file (.rsrc), read as Windows' loader finds them."""
import struct


def _section_offset(data, rva):
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    sections, optional_size = struct.unpack_from("<H", data, pe + 6)[0], struct.unpack_from("<H", data, pe + 20)[0]
    table = pe + 24 + optional_size
    for index in range(sections):
        virtual_size, virtual_address, raw_size, raw_pointer = struct.unpack_from("<IIII", data, table + 40 * index + 8)
        if virtual_address <= rva < virtual_address + max(virtual_size, raw_size):
            return raw_pointer + rva - virtual_address
    raise ValueError(f"RVA {rva:#x} lies in no section")


def _entries(data, base, directory):
    named, numbered = struct.unpack_from("<HH", data, base + directory + 12)
    for index in range(named + numbered):
        name, target = struct.unpack_from("<II", data, base + directory + 16 + 8 * index)
        key = name if not name & 0x80000000 else _name(data, base + (name & 0x7FFFFFFF))
        yield key, target


def _name(data, offset):
    length = struct.unpack_from("<H", data, offset)[0]
    return data[offset + 2:offset + 2 + 2 * length].decode("utf-16-le")


def resources(path):
    """{(type, name): bytes} of the program at path, the first language of each; types and names
    are numbers (RT_ICON is 3, RT_GROUP_ICON 14, RT_MANIFEST 24) or strings."""
    with open(path, "rb") as file:
        data = file.read()
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    if data[pe:pe + 4] != b"PE\0\0" or struct.unpack_from("<H", data, pe + 24)[0] != 0x20B:
        raise ValueError(f"{path} is no 64-bit Windows program")
    resource_rva = struct.unpack_from("<I", data, pe + 24 + 112 + 2 * 8)[0]
    if not resource_rva:
        return {}
    base = _section_offset(data, resource_rva)
    found = {}
    for kind, kind_target in _entries(data, base, 0):
        for name, name_target in _entries(data, base, kind_target & 0x7FFFFFFF):
            _, leaf = next(_entries(data, base, name_target & 0x7FFFFFFF))
            rva, size = struct.unpack_from("<II", data, base + leaf)
            offset = _section_offset(data, rva)
            found[(kind, name)] = data[offset:offset + size]
    return found
