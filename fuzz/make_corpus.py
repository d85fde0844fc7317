#!/usr/bin/env python3
"""Writes the seed inputs of every fuzz target into fuzz/corpus/<target>/.

The seeds are the byte examples the unit tests use: answers of a System, of the
discovery and address services and of web servers, datagrams, LOGIN.DAT and address
files. Run it again after changing a seed; it rewrites the folders whole."""

import os
import shutil
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
CORPUS = os.path.join(HERE, "corpus")


def le16(v):
    return struct.pack("<H", v & 0xFFFF)


def le32(v):
    return struct.pack("<I", v & 0xFFFFFFFF)


def text(s):
    b = s.encode("latin-1") if isinstance(s, str) else s
    return le32(len(b)) + b + b"\0" * ((4 - len(b) % 4) % 4)


def wide(s):
    b = s.encode("utf-16-le")
    return le32(0x80000000 | len(b)) + b + b"\0" * ((4 - len(b) % 4) % 4)


def frame(code, payload=b"", query=0):
    return le16(query) + le16(code) + le32(len(payload)) + payload


def gateway_answer(found=1, port_open=1, relay=0):
    return frame(18004, bytes([found, 7]) + text("203.0.113.7") + le16(5000) +
                 bytes([port_open, relay]))


SEEDS = {
    "kxmsg_view": {
        "challenge": frame(15, text("Zq81pLw")),
        "version": frame(8121, text("4.0.1100.0") + le32(9)),
        "version_wide": frame(8121, wide("5.2 Build 562.0") + le32(2)),
        "gateway_answer": gateway_answer(),
        "discovery_error": frame(18000, text("System is offline")),
        "file_piece": frame(8301, le32(12) + le32(4) + b"MZ\x90\0"),
        "whole_file": frame(8149, le32(4) + b"MZ\x90\0"),
        "scripted_walk": frame(8121, text("4.0") + le32(7)) + bytes([5, 2, 6, 0, 1, 3, 36, 7]),
        "length_over_limit": le16(0) + le16(15) + le32(2000001),
    },
    "gateway_session": {
        "login_and_version": frame(15, text("Zq81pLw")) + frame(28) +
        frame(8121, text("4.0.1100.0") + le32(9)),
        "strays_first": frame(28) + frame(8121, text("9.9")) + frame(15, text("Zq81pLw")) +
        frame(8121, text("9.9") + le32(9)) + frame(15, text("other")) + frame(28) +
        frame(8121, text("4.0.488.0")),
        "rejected": frame(15, text("Zq81pLw")) + frame(13),
        "challenge_without_text": frame(15),
        "version_without_text": frame(15, text("x")) + frame(28) + frame(8121),
        "too_big": le16(0) + le16(15) + le32(500001),
    },
    "discovery_client": {
        "found": gateway_answer(),
        "not_found": gateway_answer(found=0),
        "relay": gateway_answer(port_open=0, relay=1),
        "only_found_flag": frame(18004, bytes([1])),
        "refused": frame(18000, text("System is offline")),
        "refused_unreadable": frame(18000, bytes([9, 0])),
        "unrecognized": frame(14),
    },
    "socketkx_framing": {
        "two_messages": b"\0" + frame(15, text("Zq81pLw")) + frame(28),
        "raw_relay_reply": b"\x01" + b"OK" + frame(15, text("abc")),
        "raw_32": bytes([0x41]) + b"chal" + b"\0" * 28 + frame(28),
        "split_header": b"\0" + frame(8121, text("4.0.1100.0") + le32(9))[:5],
        "too_big": b"\0" + le16(0) + le16(15) + le32(500001),
    },
    "kxsocket_framing": {
        "two_messages": frame(15, text("Zq81pLw"), 2) + frame(28, b"", 3),
        "file_pieces": frame(8301, le32(8) + le32(4) + b"MZ\x90\0", 2) +
        frame(8301, le32(8) + le32(4) + b"\0\0\0\0", 2),
        "announces_too_much": le16(2) + le16(8131) + le32(1999992),
        "negative_length": le16(2) + le16(8131) + le32(0xFFFFFFF8),
    },
    "local_session": {
        "login_and_version": frame(15, text("Zq81pLw"), 2) + frame(28, b"", 3) +
        frame(8121, text("5.2.562.0") + le32(9), 4),
        "answers_out_of_order": frame(28, b"", 3) + frame(8121, text("4.0.488.0"), 4) +
        frame(15, text("Zq81pLw"), 2),
        "rejected": frame(15, text("Zq81pLw"), 2) + frame(13, b"", 3),
        "stray_query_ids": frame(15, text("x"), 9) + frame(15, text("Zq81pLw"), 2),
        "version_without_number": frame(15, b"", 2) + frame(28, b"", 3) +
        frame(8121, wide("4.0.1059.0"), 4),
    },
    "system_download": {
        "viewer_whole": b"\0" + frame(8131, le32(4) + b"MZ\x90\0", 2),
        "configurator_pieces": b"\x01" + frame(8301, le32(8) + le32(4) + b"MZ\x90\0", 2) +
        frame(8301, le32(8) + le32(4) + b"\1\2\3\4", 2),
        "alt_viewer_whole": b"\x02" + frame(8132, le32(3) + b"abc\0", 2),
        "size_beyond_message": b"\0" + frame(8131, le32(400) + b"abcd", 2),
        "piece_beyond_total": b"\x01" + frame(8301, le32(4) + le32(8) + b"abcdefgh", 2),
        "by_query": b"\x03" + frame(8247, le32(4) + b"MZ\x90\0", 2),
        "other_code": b"\0" + frame(8121, text("x"), 2),
        "foreign_then_whole": b"\0" + frame(8131, le32(1) + b"a\0\0\0", 7) +
        frame(8131, le32(1) + b"b\0\0\0", 2),
    },
    "ping_datagrams": {
        "discovery_answer": b"\0" + le16(40) + le32(2) + le32(0) + le16(5000) + bytes([1, 0]) +
        b"Villa Rosa".ljust(28, b"\0"),
        "name_fills_field": b"\0" + le16(40) + b"\0" * 8 + le16(80) + bytes([7, 1]) + b"N" * 28,
        "config_answer": b"\xff" + le16(100) + bytes([192, 168, 1, 20, 255, 255, 255, 0,
                                                      192, 168, 1, 1, 8, 8, 8, 8]) +
        bytes(range(84)),
        "odd_lengths": b"\x05" + le16(0) + le16(8) + le32(1) + le32(0) + le16(300) +
        b"x" * 300 + le16(39) + b"y" * 39,
    },
    "address_answer": {
        "found": b"HTTP/1.0 200 OK\r\nContent-Length: 50\r\n\r\n"
        b"1|Villa Rosa|x|203.0.113.7|5000|y|z|Zq81pLw\r\n",
        "no_length_until_close": b"HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n\r\n"
        b"2000|Villa Rosa|x|10.0.0.1|80|y|z|chal\r\n",
        "other_system": b"HTTP/1.0 200 OK\r\n\r\n1|n|x|10.0.0.1|80|y|z|chal\r\n",
        "blanks_in_length": b"HTTP/1.0 200 OK\r\nX-A: 1\r\ncontent-LENGTH :\t3 \r\n\r\nabc",
        "huge_length": b"HTTP/1.0 200 OK\r\nContent-Length: 99999999999999999999999\r\n\r\nabc",
        "not_found": b"HTTP/1.0 404 Not Found\r\n\r\n",
        "line_feeds": b"200 OK\r\n\r\n\n\nline-of-text\n\n",
        "few_fields": b"HTTP/1.0 200 OK\r\n\r\n1|Villa Rosa\r\n",
    },
    "http_page": {
        "with_length": b"\x07HTTP/1.0 200 OK\r\nContent-Length: 5\r\n\r\n12345",
        "chunked": b"\x03HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
        b"5\r\nhello\r\n0\r\n\r\n",
        "not_found": b"\x10HTTP/1.0 404 Not Found\r\n\r\n",
        "redirect": b"\x20HTTP/1.0 301 Moved Permanently\r\n"
        b"Location: http://download.example/downloads/5_2_562_0/LUMIPANEL.EXE\r\n\r\n",
        "redirect_host_only": b"\x05HTTP/1.0 301 Moved Permanently\r\nLocation: other.example\r\n"
        b"Content-Length: 0\r\n\r\n",
        "timeout": b"\x3fHTTP/1.0 408 Request Time-out\r\n\r\n",
        "length_without_blank": b"\x01HTTP/1.0 200 OK\r\nContent-Length:   -12\r\n",
    },
    "web_download": {
        "small_program": b"HTTP/1.0 200 OK\r\nContent-Length: 8\r\n\r\nMZ\x90\0\3\0\0\0",
        "cut_short": b"HTTP/1.0 200 OK\r\nContent-Length: 800000\r\n\r\nMZ",
        "not_found": b"HTTP/1.0 404 Not Found\r\nContent-Length: 0\r\n\r\n",
        "redirect_loopback": b"HTTP/1.0 301 Moved Permanently\r\n"
        b"Location: http://127.0.0.1:1/downloads/x\r\n\r\n",
        "timeout": b"HTTP/1.0 408 Request Time-out\r\n\r\n",
        "no_headers_end": b"HTTP/1.0 200 OK\r\nContent-Length: 8\r\n",
    },
    "discovery_address": {
        "address_and_port": b"203.0.113.5:500",
        "blanks_before_port": b"203.0.113.5: \t 7000",
        "no_colon": b"203.0.113.5",
        "port_zero": b"203.0.113.5:0",
        "port_too_big": b"203.0.113.5:65536",
        "longer_than_read": b"198.51.100.200:5000" + b"0" * 20,
    },
    "saved_login": {
        "remembered": le32(4) + b"Pool" + le32(0) + le32(1) + bytes([192, 168, 1, 20]) +
        le32(0) + le32(1) + le32(0) + le32(0) + le32(1),
        "cleared": le32(0) + le32(0) + le32(0) + b"\0" * 4 + le32(1) + le32(0) * 4,
        "clear_text_password": le32(4) + b"Pool" + le32(6) + b"secret" + le32(1) +
        b"\xcb\0\x71\x05" + le32(1) + le32(0) + le32(0) + le32(1),
        "short": bytes([4, 0, 0, 0]) + b"Pool" + bytes([0, 0, 0, 0, 1, 0, 0, 0, 5, 6]),
        "name_longer_than_file": bytes([0xF0, 0xFF, 0xFF, 0x7F, 1, 0, 0, 0, ord("x"), 1, 0,
                                        0, 0, 1, 0, 0, 0]),
        "wide_name": bytes([8, 0, 0, 0x80]) + "Pool".encode("utf-16-le") + b"\0" * 4,
    },
    "version_text": {
        "plain": b"4.0.1100.0",
        "build": b"5.2 Build 562.0",
        "two_parts": b"4.0",
        "spill": b"4.0.70000.1",
        "huge_part": b"99999999999.1.2.3",
        "letters": b"v4.x0..1-beta",
    },
    "command_line": {
        "user_and_pass": b"/USER:Villa Rosa /PASS:secret",
        "demo": b"/DEMO",
        "long_value": b"/PASS:" + b"p" * 300,
        "split_arguments": b"/USER:a\0b /PASS:x/y\0/PASS:",
        "empty_values": b"/USER: /PASS:/DEMO",
    },
    "system_address": {
        "dotted": b"192.168.1.20",
        "with_port": b"192.168.1.20:8080",
        "localhost_port": b"localhost:5000",
        "spill": b"1.2.3.300",
        "zero": b"0.0.0.0",
        "two_dots": b"10.1.2",
    },
    "parse_address": {
        "plain": b"\0" + b"192.168.1.20",
        "with_prefix_and_port": b"\x05" + b"addr=" + b"Found at addr=10.0.0.1:443\r\n",
        "negative": b"\0" + b"-1.+2. 3.4:-80",
        "wrap": b"\0" + b"4294967297.1.1.1",
    },
}


def main():
    for target, seeds in SEEDS.items():
        folder = os.path.join(CORPUS, target)
        shutil.rmtree(folder, ignore_errors=True)
        os.makedirs(folder)
        for name, data in seeds.items():
            with open(os.path.join(folder, name), "wb") as f:
                f.write(data)


if __name__ == "__main__":
    main()
