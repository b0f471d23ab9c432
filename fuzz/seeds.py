#!/usr/bin/env python3
"""Writes the seed corpora of the data-file and console targets: the test
boards' records (two topics, three votes, an old record with control bytes in
its name, torn tails, pending and torn journals), framed as each target reads
its input. Targets that read a file as it is (screens, drop files, KIVOR.CFG,
strings) take their seeds straight from the test fixtures instead.

FuzzedDataProvider's framing: strings are taken from the front, each ended by
a backslash and another byte (a backslash itself is doubled); integers and
booleans are taken from the back, one byte each for the small ranges here.
Run from the top of the tree: fuzz/seeds.py"""
import os
import struct


def cstr(s, cap):
    b = s.encode('latin1')
    return bytes([len(b)]) + b + b'\0' * (cap - len(b))


def topic(title, author, choices, votes):
    r = cstr(title, 70) + cstr(author, 36)
    for i in range(20):
        r += cstr(choices[i] if i < len(choices) else '', 70)
    v = [votes[i] if i < len(votes) else 0 for i in range(20)]
    r += struct.pack('<20h', *v) + struct.pack('<hh', sum(v), len(choices))
    assert len(r) == 1572
    return r


def vote(t, c, name):
    return bytes([t, c]) + cstr(name, 36)


def fdp(b):
    return b.replace(b'\\', b'\\\\') + b'\\x'


def frame(t, p):
    return bytes([t]) + struct.pack('<H', len(p)) + p


def write(target, name, data):
    d = os.path.join('fuzz', 'corpus', target)
    os.makedirs(d, exist_ok=True)
    with open(os.path.join(d, name), 'wb') as f:
        f.write(data)


T = topic('Best editor', 'Ann', ['vi', 'emacs', 'nano'], [1, 1, 0]) + \
    topic('Pizza', 'Bob', ['yes', 'no'], [0, 1])
V = vote(0, 1, 'Ann') + vote(0, 2, 'Bob') + vote(1, 2, 'Ann')

write('vote_scan', 'two-topics', fdp(b'Ann') + fdp(T) + V + bytes([0]))
write('vote_scan', 'not-voted', fdp(b'Cy') + fdp(T) + V + bytes([1]))
write('vote_scan', 'old-name', fdp(b'Malory') + fdp(T) + V +
      vote(1, 1, 'Mal\x1b]0;x\x07ory') + bytes([1]))
write('vote_scan', 'torn-tail', fdp(b'Bob') + fdp(T + b'xyz') + V + b'\0\1Bo' + bytes([0]))


def journal(tn, vn, tbefore, tafter, vbefore, vafter):
    r = b'KIVORUPD' + struct.pack('<Iiiiqq', 1, tn, vn, 0, len(T), len(V))
    return r + tbefore + tafter + vbefore + vafter + b'\0\0' + b'\0' * 8 + b'KIVOREND'


j = journal(0, 3, T[:1572], topic('Best editor', 'Ann', ['vi', 'emacs', 'nano'], [2, 1, 0]),
            b'\0' * 39, vote(0, 1, 'Cy'))
write('update_journal', 'pending-vote', fdp(j) + fdp(T) + V + bytes([1]))
j2 = journal(2, -1, b'\0' * 1572, topic('New', 'Cy', ['a', 'b'], []), b'\0' * 39, b'\0' * 39)
write('update_journal', 'pending-topic', fdp(j2) + fdp(T) + V + bytes([1]))
write('update_journal', 'cleared', fdp(b'\0' * 8 + j[8:]) + fdp(T) + V + bytes([0]))
write('update_journal', 'torn', fdp(j[:2000]) + fdp(T) + V + bytes([0]))

# Topic 1 deleted: its votes gone, Pizza first. From the back: topic start,
# vote start, sealed.
write('deletion_journal', 'delete-first',
      fdp(T) + fdp(V) + fdp(vote(0, 2, 'Ann')) + T[1572:] + bytes([0, 0, 1]))
write('deletion_journal', 'incomplete',
      fdp(T) + fdp(V) + vote(0, 2, 'Ann') + b'KIVORDEL' + bytes([0]))

# The console: the first byte says who sends (0 a door, 1 a viewer).
hello_door = frame(1, struct.pack('<H', 1) + bytes([3]))
info = frame(2, bytes([3]) + struct.pack('<hH', 42, 7) + bytes([1, 10]) + b'Pat Caller')
update = frame(4, bytes([1, 10, 5, 5, 10, 3]) + b'A\x07B\x1fC\x4e')
write('console_protocol', 'door-session', b'\0' + hello_door + info + update)
write('console_protocol', 'door-screen', b'\0' + frame(3, bytes([1, 1]) + b' \x07' * 2000))
write('console_protocol', 'viewer-attach', b'\1' + frame(1, struct.pack('<H', 1) + bytes([2])) +
      frame(5, b'abc\x00\x3b') + frame(6, b''))
write('console_protocol', 'viewer-list', b'\1' + frame(1, struct.pack('<H', 1) + bytes([1])))
write('console_protocol', 'other-version', b'\1' + frame(1, struct.pack('<H', 2) + bytes([1, 9, 9])))

# The drop files of the kit's tests, and a LOCAL configuration. From the
# back: the drop file type (0 DOOR.SYS, 1 DORINFO1.DEF, 2 DOOR32.SYS), then
# whether the rest starts with a KIVOR.CFG of its own.


def crlf(lines):
    return ''.join(line + '\r\n' for line in lines).encode('latin1')


doorsys = ["COM1:", "38400", "8", "1", "38400", "Y", "Y", "Y", "Y", "Jane Caller", "Springfield",
           "555-0100", "555-0101", "", "100", "5", "01/01/99", "3600", "60", "GR"]
dorinfo = ["KIVOR BBS", "SYSOP", "PERSON", "COM1", "38400 BAUD,N,8,1", "0", "Jane", "Caller",
           "Springfield", "1", "100", "60"]
door32 = ["2", "5", "38400", "Mystic BBS", "1", "Jane Caller", "jane", "100", "60", "1", "1"]
write('drop_files', 'door-sys', crlf(doorsys) + bytes([0, 0]))
write('drop_files', 'dorinfo', crlf(dorinfo) + bytes([0, 1]))
write('drop_files', 'door32-sys', crlf(door32) + bytes([0, 2]))
write('drop_files', 'door-sys-local', crlf(["COM0:"] + doorsys[1:]) + bytes([0, 0]))
write('drop_files', 'config-local',
      fdp(crlf(["Kivor voting booth", "Joe Sysop", "LOCAL", "38400"])) + bytes([1, 0]))

# The string table: a topic record, the default strings.txt the door writes
# (the build's copy), then from the back the running choice number.
default_strings = os.path.join('build', 'packaging', 'strings', 'strings.txt')
if os.path.exists(default_strings):
    with open(default_strings, 'rb') as f:
        text = f.read()
    write('strings', 'default-strings', T[:1572] + text + struct.pack('<h', 3))
    write('strings', 'crowded-topic', topic('Full', 'Cy', ['c%d' % i for i in range(20)],
                                            [1] * 20) + text + struct.pack('<h', 21))

# The network layer's targets: bodies of every kind, a packet of two
# messages, a stored *.MSG message, and a JAM base (framed as jam_area reads
# its input: the mark from the back, then the index, the text and the rest).
BODIES = {
    'topic': ['kivor: 1', 'id: 2:250/1 0000002a', 'kind: topic', 'title: Best editor',
              'author: Ann Sysop', 'choice: 2:250/1 0000002b vi', 'choice: 2:250/1 0000002c emacs',
              'closed: no', 'closes: 2027-01-04 00:00', 'results: voted', 'own-choices: yes',
              'time: 1800000000'],
    'ballot': ['kivor: 1', 'id: 2:250/3 00000100', 'kind: ballot', 'topic: 2:250/1 0000002a',
               'voter: Bob Caller', 'at: 2:250/3', 'vote: 2:250/1 0000002b', 'time: 1800000100',
               'sig: ' + 'A' * 86 + '=='],
    'choice-added': ['kivor: 1', 'id: 2:250/1 00000101', 'kind: choice-added',
                     'topic: 2:250/1 0000002a', 'choice: 2:250/3 00000099 nano', 'slot: 3',
                     'time: 1800000100'],
    'withdrawn': ['kivor: 1', 'id: 2:250/3 00000102', 'kind: ballot-withdrawn',
                  'topic: 2:250/1 0000002a', 'voter: Bob Caller', 'at: 2:250/3', 'time: 1'],
    'rules': ['kivor: 1', 'id: 2:250/1 00000103', 'kind: rules-changed', 'topic: 2:250/1 0000002a',
              'closed: yes', 'closes: never', 'results: closed', 'own-choices: no', 'time: 2'],
    'topic-withdrawn': ['kivor: 1', 'id: 2:250/1 00000104', 'kind: topic-withdrawn',
                        'topic: 2:250/1 0000002a', 'time: 3'],
}
for name, lines in BODIES.items():
    write('message_body', name, '\n'.join(lines).encode('latin1'))

TEXT = ('AREA:KIVOR_DATA\r\x01MSGID: 2:250/3 00000100\r\x01CHRS: CP437 2\r' +
        '\r'.join(BODIES['ballot']) + '\r--- kivor\r * Origin: Board (2:250/3)\r').encode('latin1')


def packed(text):
    return (struct.pack('<7H', 2, 3, 3, 250, 250, 0, 0) + b'03 Jan 27  00:30:00\0' +
            b'KIVOR\0' + b'kivor\0' + b'kivor ballot\0' + text + b'\0')


header = struct.pack('<12H', 3, 3, 2027, 0, 3, 0, 30, 0, 0, 2, 250, 250) + bytes([0xFE, 1]) + \
    b'\0' * 8 + struct.pack('<4H', 2, 2, 0, 0x0100) + bytes([0, 0]) + \
    struct.pack('<5H', 1, 2, 2, 0, 0) + b'\0' * 4
assert len(header) == 58
write('packet', 'two-messages', header + packed(TEXT) + packed(b'second\r') + b'\0\0')
write('packet', 'empty', header + b'\0\0')

stored = (b'kivor'.ljust(36, b'\0') + b'KIVOR'.ljust(36, b'\0') + b'kivor ballot'.ljust(72, b'\0') +
          b'03 Jan 27  00:30:00\0' + struct.pack('<13H', 0, 3, 3, 0, 250, 250, 2, 2, 0, 0, 0, 0, 0))
assert len(stored) == 190
write('msg_area', 'ballot', stored + TEXT[TEXT.index(b'\r') + 1:] + b'SEEN-BY: 250/1\r\0')


def sub(i, data):
    return struct.pack('<HHI', i, 0, len(data)) + data


def jam(messages):
    jhr = b'JAM\0' + struct.pack('<5I', 0, 0, len(messages), 0, 1) + b'\0' * 1000
    jdt = b''
    jdx = b''
    for n, (msgid, text) in enumerate(messages):
        subs = sub(2, b'kivor') + sub(3, b'KIVOR') + sub(6, b'kivor ballot') + sub(4, msgid) + \
            sub(2000, b'CHRS: CP437 2')
        head = b'JAM\0' + struct.pack('<HHI', 1, 0, len(subs)) + \
            struct.pack('<15I', 0, 0, 0, 0, 0, 0, 0, 0, 0, n + 1, 0, 0, len(jdt), len(text), 0) + \
            struct.pack('<I', 0)
        assert len(head) == 76
        jdx += struct.pack('<II', 0, len(jhr))
        jhr += head + subs
        jdt += text
    return jhr, jdt, jdx


body = ('\r'.join(BODIES['ballot']) + '\r--- kivor\r').encode('latin1')
jhr, jdt, jdx = jam([(b'2:250/3 00000100', body), (b'2:250/3 00000101', b'second\r')])
# jam_area's framing: the index and the text as FDP strings, the header file
# as the rest, the mark as the last byte; the reserved bytes of the base
# header are put back by the target, so the seed carries the first 24.
write('jam_area', 'two-messages', fdp(jdx) + fdp(jdt) + jhr[:24] + jhr[1024:] + bytes([0]))


# KIVORNET.MAP: one shared topic with two mapped choices and one ballot last
# sent; and the same with a torn tail.
def netid(zone, net, node, serial):
    return struct.pack('<4HI', zone, net, node, 0, serial)


maptopic = netid(2, 250, 1, 0x100) + struct.pack('<i', 0) + bytes([1, 0, 0, 0, 1, 0, 0, 0]) + \
    struct.pack('<i', 0) + cstr('Best editor', 70) + cstr('Ann', 36) + \
    netid(2, 250, 1, 0x101) + netid(2, 250, 1, 0x102) + b'\0' * 12 * 18
assert len(maptopic) == 376
mapballot = netid(2, 250, 1, 0x100) + netid(2, 250, 1, 0x101) + cstr('Bob Caller', 36) + b'\0' * 3
assert len(mapballot) == 64
netmap = b'KIVORMP1' + struct.pack('<II', 1, 1) + b'\0' * 8 + maptopic + mapballot
write('net_map', 'sound', netmap)
write('net_map', 'torn', netmap[:-10])
