#!/usr/bin/env python3
"""Writes the seed corpora in fuzz/corpus/<target>/ (run from anywhere).

Each target's header comment describes its input layout; the seeds here are
the kinds of input the unit tests use, put in those layouts. The files are
kept in the repository; rerun this only to change the seeds.
"""
import os
import struct

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus")


def i16(v):
    return struct.pack("<h", v)


def i8(v):
    return struct.pack("<b", v)


def write(target, name, data):
    d = os.path.join(ROOT, target)
    os.makedirs(d, exist_ok=True)
    with open(os.path.join(d, name), "wb") as f:
        f.write(data)


# --- key decoder: extras byte, then bursts of (gap ms, count, bytes) --------
def burst(gap, data):
    return bytes([gap, len(data)]) + data


keys = {
    "ss3_f1": b"\0" + burst(0, b"\x1bOP"),
    "csi_tilde_f1": b"\0" + burst(0, b"\x1b[11~"),
    "linux_f1_f3": b"\0" + burst(0, b"\x1b[[A\x1b[[C"),
    "lone_esc": b"\0" + burst(0, b"\x1b") + burst(60, b""),
    "esc_then_letter_late": b"\0" + burst(0, b"\x1b") + burst(70, b"x"),
    "split_sequence": b"\0" + burst(0, b"\x1b[") + burst(10, b"13~"),
    "meta_f2": b"\0" + burst(0, b"\x1b\x1bOQ"),
    "ctrl_f1": b"\0" + burst(0, b"\x1b[1;5P\x1b[13;2~"),
    "plain_bytes": b"\0" + burst(0, b"Hello\r\n\x7f\x08\t\x01\x1a\x1c\x1f "),
    "high_bytes": b"\0" + burst(0, b"\xc3\xa9\xff\x80\x00"),
    "terminfo_extra": b"\x01" + bytes([3]) + b"\x1bOq" + struct.pack("<H", 0x3B00)
    + burst(0, b"\x1bOq\x1bO"),
    "garbage_csi": b"\0" + burst(0, b"\x1b[" + b"1;" * 20 + b"\x1b[2") + burst(5, b"0~"),
}
for name, data in keys.items():
    write("key_decoder_fuzz", name, data)

# --- direct text: mode, column, row, background, foreground, text ----------
HELP = b"F1 //YSkip Current Search   //WF2 //YSkip Current Message Area   //WF3 //YImmediate Exit"


def direct(mode, col, row, bg, fg, text):
    return bytes([mode]) + i16(col) + i16(row) + i16(bg) + i16(fg) + text


texts = {
    "help_line": direct(0, 3, 1, 4, 15, HELP),
    "help_line_plain": direct(1, 3, 1, 4, 15, HELP),
    "keep_both": direct(0, 10, 12, -1, -1, b"abc//Rdef//yghi"),
    "keep_fore": direct(0, 1, 5, 12, -1, b"background only"),
    "keep_back": direct(0, 70, 25, -1, 14, b"foreground //bonly"),
    "last_column": direct(0, 80, 25, 1, 15, b"XYZ"),
    "row_zero_slashes": direct(0, 1, 0, 0, 7, b"///Y three, //y not, ends //"),
    "controls": direct(0, 20, 3, 2, 10, b"\n\r\a\b\ttab//"),
    "off_screen": direct(0, -5, 30, 1, 2, b"never"),
    "formatted_long": direct(2, 1, 24, 3, 11, b"%s %d " + b"0123456789" * 12),
}
for name, data in texts.items():
    write("direct_text_fuzz", name, data)


# --- window text: window, then operations --------------------------------
def window(x1, y1, x2, y2, bg, fg, frame, shadow, show):
    return (i8(x1) + i8(y1) + bytes([x2 - x1 - 1, y2 - y1, bg, fg]) + i8(frame)
            + bytes([shadow, show]))


def text_op(op, col, row, bg, fg, text):
    return bytes([op]) + i16(col) + i16(row) + i8(bg) + i8(fg) + bytes([len(text)]) + text


wins = {
    "status_panel": window(12, 4, 68, 14, 1, 15, 2, 3, 1)
    + text_op(0, 202, 1, 1, 15, b"CULLWARD 3.1")
    + text_op(0, 202, 3, 1, 11, b"Currently Processing")
    + text_op(3, 202, 4, 1, 15, b"C:\\HOST\\AREA1\\")
    + text_op(0, 202, 6, 1, 14, b"Searching For:   'FOR SALE'")
    + bytes([5]) + i16(4) + i8(1)
    + bytes([11]),
    "title_bar": window(2, 1, 78, 3, 4, 15, 1, 0, 1) + text_op(0, 202, 1, 4, 15, HELP),
    "small_ops": window(10, 10, 14, 13, 3, 0, 0, 1, 0)
    + text_op(1, 0, -1, -1, -1, b"abcdef")
    + text_op(2, 201, 1, 2, 3, b"\xff\xff\xff\xff")
    + bytes([6]) + i8(5) + i8(12)
    + bytes([7]) + i8(9) + b"#"
    + bytes([9]) + i8(3) + b"X"
    + bytes([10]) + i8(1)
    + bytes([11])
    + bytes([13]) + i8(20) + i8(5)
    + bytes([12]),
    "pad_right": window(5, 5, 26, 9, 0, 7, 1, 2, 1)
    + text_op(0, 200, 1, 0, 7, b"abc")
    + text_op(0, 203, 2, -1, 14, b"//Yabc")
    + text_op(1, 1, 3, 6, -1, b"x\n\r\a\by")
    + text_op(0, 30, 1, 0, 7, b"never")
    + text_op(4, 0, 4, 1, 1, b"//Wplain %s"),
    "one_row": window(1, 25, 80, 25, 7, 0, 2, 0, 1)
    + text_op(0, 202, 0, 7, 0, b"title on the border")
    + bytes([5]) + i16(-3) + i8(2)
    + bytes([14]) + i8(1) + i8(1),
    "refused": window(0, 1, 10, 5, 1, 1, 1, 0, 1),
}
for name, data in wins.items():
    write("window_text_fuzz", name, data)

# --- rule reader: reread count, blocks read again, rule file ---------------
EXAMPLE = (b"C:\\BBS\\AREA1 sale area\r\nFOR SALE\r\nSUBJECT KILL_ALL\r\nsysop\r\n"
           b"RECEIVER CHANGE_TO System Operator\r\nEND\r\nGLOBAL\r\ntest message\r\n"
           b"SUBJECT RECEIVED\r\nEND\r\n")
rules = {
    "example": b"\0" + EXAMPLE,
    "example_results": b"\x03\x01\x02\x00" + EXAMPLE,
    "example_rereads": b"\x04\x02\x00\x05\x01" + EXAMPLE,
    "indented_end": b"\0C:\\A1\\\r\nx\r\nANY ANY\r\n   END\r\nC:\\A2\r\ny\r\nSENDER BAGGED\r\n"
    b"END\r\nC:\\A3\r\nz\r\nANY KILL_ALL\r\nEND\r\n",
    "change_to_cases": b"\0Global comment\nname\nRECEIVER  CHANGE_TO  New Name\nother\n"
    b"RECEIVER CHANGE_TO\nnext\nANY ANY\nEND\n",
    "words_on_two_lines": b"\0C:\\AREA\n   ENDING SOON\nSUBJECT\nKILL_ALL\nlast\nBOGUS WORDS\n"
    b"x\nSUBJECT INVALID\n\nC:\\NEVER\n",
    "long_fields": b"\0" + b"C:\\" + b"P" * 120 + b" c\n" + b"S" * 40 + b"\n" + b"SUBJECTXXXX"
    + b" " + b"C" * 15 + b"\nEND\nGLOBALS\n   \nANY CHANGE_TO",
}
for name, data in rules.items():
    write("rule_reader_fuzz", name, data)

# --- area walk: head byte, results, GTMDIR.BBS -----------------------------
GTMDIR = (b"12 C:\\HOST\\AREA12 General chat\r\n"
          b"12 #$C:\\HOST\\AREA12\\,X [Sales] & ~Support~\r\n"
          b"12 C:\\HOST\\AREA12\r\n12 C:\\HOST\\AREA12,ABC\r\n"
          b"13\r\n14   \r\n 15 C:\\SPACE\r\n.16 C:\\DOT\r\n17\tC:\\TAB\r\n\r\n"
          b"18 ~^<C:\\LAST desc $%&[]~ end")
walks = {
    "table": b"\0" + GTMDIR,
    "table_f1_third": b"\x83\x00\x02\x01" + GTMDIR,
    "empty": b"\0",
    "ctrl_z": b"\x01\x02" + b"1 C:\\A\r\n2 C:\\B\x1a3 C:\\C\r\n",
    "long_path": b"\0" + b"1 C:\\" + b"X" * 110 + b" " + b"D" * 120 + b"\n2 C:\\" + b"Y" * 96
    + b"\\\\\n",
}
for name, data in walks.items():
    write("all_areas_fuzz", name, data)


# --- area scan: flags, location, criteria, search, replacement, headers ----
def header(number, sender, receiver, subject, status, deleted=0):
    r = bytearray(128)
    for i in range(128):
        r[i] = (i * 7 + 3) & 0xFF
    r[0] = deleted
    r[1:3] = struct.pack("<H", number)
    for off, text in ((3, sender), (34, receiver), (65, subject)):
        field = text[:31].ljust(31, b"\0")
        r[off:off + 31] = field
    r[119] = status
    return bytes(r)


HEADERS = (header(1, b"John Smith", b"All", b"Garage SALE", 0x01)
           + header(2, b"Sysop", b"Jane", b"Re: test message", 0x10)
           + header(3, b"Bob", b"Sysop", b"Deleted one", 0x11, deleted=1)
           + header(40000, b"Alice", b"sysop", b"For sale: bike", 0x21)
           + header(5, b"X" * 31, b"Y" * 31, b"Z" * 31, 0x31))


def scan(flags, loc, crit, search, change, headers):
    return bytes([flags, loc, crit, len(search)]) + search + bytes([len(change)]) + change + headers


scans = {
    "delete_sale": scan(0, 0, 7, b"sale", b"", HEADERS),
    "mark_any": scan(1 | 8, 3, 2, b"", b"", HEADERS),
    "change_receiver": scan(8, 2, 6, b"sysop", b"System Operator", HEADERS),
    "dry_run_both": scan(2 | 4 | 8, 3, 3, b"E", b"", HEADERS),
    "part_record": scan(0, 3, 7, b"", b"", HEADERS[:128 * 2 + 50]),
    "incoming_received": scan(4, 1, 5, b"FOR", b"", HEADERS),
    "no_header_file": scan(16 | 8, 0, 7, b"x", b"", b""),
    # Messages 1, 2 and 5 share a text file, 40000 comes between them.
    "delete_all_gathered": scan(0, 3, 7, b"", b"", HEADERS),
    "break_before_fourth": scan(4 << 5, 3, 7, b"", b"", HEADERS),
    # KEEP_LAST is the ninth word; the criteria byte over nine is its count.
    "keep_last_two": scan(0, 3, 8 + 9 * 2, b"", b"", HEADERS),
    "keep_last_none_mark": scan(1, 3, 8, b"S", b"", HEADERS + HEADERS[:128 * 2]),
    "keep_last_above_size": scan(0, 0, 8 + 9 * 20, b"sale", b"", HEADERS),
    "keep_last_break_first": scan(1 << 5, 3, 8, b"", b"", HEADERS),
}
for name, data in scans.items():
    write("area_scan_fuzz", name, data)


# --- purge: message number, message-text file ------------------------------
def marker(slot):
    return b"\x18SOM" + bytes([0x30 + slot]) + b"\r\n"


FULL = b"".join(marker(s) + b"Text of message %d\r\nSecond line\r\n" % (s + 1) for s in range(10))
purges = {
    "first_of_three": i16(1) + marker(0) + b"one\r\n" + marker(1) + b"two\r\n" + marker(2) + b"three\r\n",
    "last_of_full": i16(10) + FULL,
    "lines_before_marker": i16(1) + b"preamble\r\n" + marker(0) + b"zero\r\n" + marker(1) + b"one\r\n",
    "only_target": i16(3) + marker(2) + b"alone\r\n",
    "higher_first": i16(2) + marker(5) + b"five\r\n" + marker(1) + b"one\r\n",
    "non_digit_marker": i16(1) + marker(0) + b"a\r\n\x18SOMx\r\nb\r\n" + marker(0) + b"c\r\n",
    "long_line": i16(2) + marker(0) + b"L" * 700 + b"\r\n" + marker(1) + b"gone\r\n",
    "ctrl_z_end": i16(1) + marker(1) + b"keep\r\n\x1agarbage",
    "other_file": i16(11) + marker(0) + b"untouched\r\n",
    # Found by fuzzing: a NUL byte cut the rest of its line from the copy.
    "nul_in_line": i16(2) + marker(0) + b"before\0after\r\n\0\r\nlast\r\n" + marker(1)
    + b"purged\r\n",
}
for name, data in purges.items():
    write("purge_fuzz", name, data)
