#!/usr/bin/env python3
"""Writes the small files the date reader's tests start from, in formats no
image tool here writes: raws, movies, AVI, WMV, MKV. Each holds a date that
ExifTool then reads back for the manifest. Usage: make_containers.py DIR"""
import hashlib
import struct
import sys
import zlib
from pathlib import Path


def tiff(entries0, exif_entries, little=True, magic=42, xmp=None):
    """A TIFF structure: IFD0 (with a pointer to the Exif IFD when it has
    entries) and the Exif IFD, values after them. Entries: (tag, ascii)."""
    e = '<' if little else '>'
    head = (b'II' if little else b'MM') + struct.pack(e + 'HI', magic, 8)
    n0 = len(entries0) + (1 if exif_entries else 0) + (1 if xmp else 0)
    ifd0_size = 2 + 12 * n0 + 4
    exif_at = 8 + ifd0_size
    exif_size = 2 + 12 * len(exif_entries) + 4 if exif_entries else 0
    data_at = exif_at + exif_size
    data = b''

    def ifd(entries, extra):
        nonlocal data
        out = []
        for tag, text in entries:
            raw = text.encode() + b'\0'
            out.append((tag, struct.pack(e + 'HHII', tag, 2, len(raw), data_at + len(data))))
            data += raw
        out += extra
        out.sort()
        return struct.pack(e + 'H', len(out)) + b''.join(x for _, x in out) + struct.pack(e + 'I', 0)

    extra0 = []
    if exif_entries:
        extra0.append((0x8769, struct.pack(e + 'HHII', 0x8769, 4, 1, exif_at)))
    # The XMP goes last in the data; its offset is known once the strings are.
    strings_len = sum(len(t.encode()) + 1 for _, t in entries0 + exif_entries)
    if xmp:
        extra0.append((0x02BC, struct.pack(e + 'HHII', 0x02BC, 7, len(xmp), data_at + strings_len)))
    ifd0 = ifd(entries0, extra0)
    exif = ifd(exif_entries, []) if exif_entries else b''
    if xmp:
        data += xmp
    return head + ifd0 + exif + data


def box(kind, payload):
    return struct.pack('>I', 8 + len(payload)) + kind + payload


def full(kind, version, payload):
    return box(kind, bytes([version, 0, 0, 0]) + payload)


def mvhd(created):
    return full(b'mvhd', 0, struct.pack('>IIII', created, created, 600, 600) + struct.pack('>IH', 0x10000, 0x100) +
                b'\0' * 10 + struct.pack('>9I', 0x10000, 0, 0, 0, 0x10000, 0, 0, 0, 0x40000000) + b'\0' * 24 +
                struct.pack('>I', 2))


def movie(brand, created=0):
    ftyp = box(b'ftyp', brand + struct.pack('>I', 0x200) + brand + b'isom')
    # The movie's data first, its header at the end: as phones write them.
    return ftyp + box(b'mdat', b'\0' * 64) + box(b'moov', mvhd(created))


def gopro(created=0):
    # As a HERO9 writes it: the firmware and lens in the user data beside a
    # GPMF box, and a telemetry track whose sample description is gpmd.
    ftyp = box(b'ftyp', b'mp41' + struct.pack('>I', 0x20130329) + b'mp41')
    stsd = full(b'stsd', 0, struct.pack('>I', 1) + box(b'gpmd', b'\0' * 6 + struct.pack('>H', 1) + b'\0' * 4))
    hdlr = full(b'hdlr', 0, b'\0' * 4 + b'meta' + b'\0' * 12 + b'\tGoPro MET')
    trak = box(b'trak', box(b'mdia', hdlr + box(b'minf', box(b'stbl', stsd))))
    udta = box(b'udta', box(b'FIRM', b'HD9.01.01.60.00') + box(b'LENS', b'LAJ8052311101010') +
               box(b'GPMF', b'DEVC' + b'\0' * 4))
    return ftyp + box(b'mdat', b'\0' * 64) + box(b'moov', mvhd(created) + trak + udta)


def cr3(date):
    canon = bytes.fromhex('85c0b687820f11e08111f4ce462b6a48')
    cmt1 = box(b'CMT1', tiff([(0x010F, 'Canon'), (0x0110, 'Canon EOS R6'), (0x0132, '2001:01:01 01:01:01')], []))
    cmt2 = box(b'CMT2', tiff([(0x9003, date), (0x9004, date)], []))
    ftyp = box(b'ftyp', b'crx ' + struct.pack('>I', 1) + b'crx isom')
    return ftyp + box(b'moov', box(b'uuid', canon + cmt1 + cmt2) + mvhd(0)) + box(b'mdat', b'\0' * 32)


def raf(jpeg):
    head = b'FUJIFILMCCD-RAW 0201FF383501' + b'X-T99'.ljust(32, b'\0') + b'0100' + b'\0' * 20
    head = head.ljust(84, b'\0')
    at = 160
    head += struct.pack('>IIIIII', at, len(jpeg), 0, 0, 0, 0)
    return head.ljust(at, b'\0') + jpeg


def riff_chunk(kind, payload):
    pad = b'\0' if len(payload) % 2 else b''
    return kind + struct.pack('<I', len(payload)) + payload + pad


def avi(idit):
    hdrl = b'hdrl' + riff_chunk(b'avih', b'\0' * 56) + riff_chunk(b'IDIT', idit.encode() + b'\n\0')
    body = b'AVI ' + riff_chunk(b'LIST', hdrl) + riff_chunk(b'LIST', b'movi')
    return b'RIFF' + struct.pack('<I', len(body)) + body


def asf(ticks):
    header = bytes.fromhex('3026b2758e66cf11a6d900aa0062ce6c')
    props = bytes.fromhex('a1dcab8c47a9cf118ee400c00c205365')
    obj = props + struct.pack('<Q', 104) + b'\x11' * 16 + struct.pack('<QQQQQQIIII', 0, ticks, 0, 0, 0, 0, 2, 0, 0, 0)
    return header + struct.pack('<QIBB', 30 + len(obj), 1, 1, 2) + obj


def ebml(id_bytes, payload):
    n = len(payload)
    size = bytes([0x80 | n]) if n < 127 else b'\x01' + struct.pack('>Q', n)[1:]
    return id_bytes + size + payload


def mkv(ns_since_2001):
    head = ebml(b'\x1a\x45\xdf\xa3', ebml(b'\x42\x86', b'\x01') + ebml(b'\x42\x82', b'matroska'))
    info = ebml(b'\x15\x49\xa9\x66', ebml(b'\x2a\xd7\xb1', struct.pack('>I', 1000000)) +
                ebml(b'\x44\x61', struct.pack('>q', ns_since_2001)))
    return head + ebml(b'\x18\x53\x80\x67', info)


XMP_HEAD = (b'<x:xmpmeta xmlns:x="adobe:ns:meta/">'
            b'<rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#">')
XMP_TAIL = b'</rdf:RDF></x:xmpmeta>'


def xmp_jpeg(description):
    """A JPEG of one XMP APP1 segment holding the packet around description."""
    body = b'http://ns.adobe.com/xap/1.0/\0' + XMP_HEAD + description + XMP_TAIL
    return b'\xff\xd8\xff\xe1' + struct.pack('>H', len(body) + 2) + body + b'\xff\xd9'


def app1(body):
    return b'\xff\xe1' + struct.pack('>H', len(body) + 2) + body


def extended_xmp_jpeg(description):
    """A JPEG whose main XMP packet names an Extended XMP (by the MD5 of its
    bytes, as writers do) holding description, in two pieces written last
    piece first."""
    ext = XMP_HEAD + description + XMP_TAIL
    guid = hashlib.md5(ext).hexdigest().upper().encode()
    main = (XMP_HEAD + b'<rdf:Description rdf:about="" xmlns:xmpNote="http://ns.adobe.com/xmp/note/" '
            b'xmpNote:HasExtendedXMP="' + guid + b'"/>' + XMP_TAIL)
    cut = len(ext) // 2

    def piece(offset, data):
        return app1(b'http://ns.adobe.com/xmp/extension/\0' + guid + struct.pack('>II', len(ext), offset) + data)

    return (b'\xff\xd8' + app1(b'http://ns.adobe.com/xap/1.0/\0' + main) + piece(cut, ext[cut:]) +
            piece(0, ext[:cut]) + b'\xff\xd9')


def png_chunk(kind, data):
    return struct.pack('>I', len(data)) + kind + data + struct.pack('>I', zlib.crc32(kind + data))


def png(*chunks):
    """A 1x1 grey PNG with chunks between its header and its image data."""
    head = png_chunk(b'IHDR', struct.pack('>IIBBBBB', 1, 1, 8, 0, 0, 0, 0))
    return (b'\x89PNG\r\n\x1a\n' + head + b''.join(chunks) + png_chunk(b'IDAT', zlib.compress(b'\0\0')) +
            png_chunk(b'IEND', b''))


def xmp_packet(description):
    return XMP_HEAD + description + XMP_TAIL


def crc32_mpeg(data):
    crc = 0xFFFFFFFF
    for byte in data:
        crc ^= byte << 24
        for _ in range(8):
            crc = ((crc << 1) ^ 0x04C11DB7 if crc & 0x80000000 else crc << 1) & 0xFFFFFFFF
    return crc


def ts_packet(pid, payload, start=False, counter=0):
    """One 188-byte packet; a short payload is padded by adaptation stuffing."""
    head = struct.pack('>BHB', 0x47, (0x4000 if start else 0) | pid, 0x10 | (counter & 15))
    room = 184 - len(payload)
    if room > 0:
        head = head[:3] + bytes([0x30 | (counter & 15)])
        adapt = bytes([room - 1]) + (b'\0' + b'\xff' * (room - 2) if room > 1 else b'')
        return head + adapt + payload
    return head + payload[:184]


def psi(table_id, ext, body):
    section = struct.pack('>BHHBBB', table_id, 0xB000 | (len(body) + 9), ext, 0xC1, 0, 0) + body
    return b'\0' + section + struct.pack('>I', crc32_mpeg(section))


def bcd(v):
    return bytes([(v // 10) << 4 | v % 10])


def avchd(date, zone, m2ts=False):
    """A transport stream as AVCHD camcorders write it: PAT, PMT, then a video
    PES whose first frame's SEI holds the MDPM date (y, m, d, h, min, s) with
    the zone byte `zone`, then a second frame and stuffing."""
    y, mo, d, h, mi, sec = date
    mdpm = (bytes([2]) + b'\x18' + bytes([zone]) + bcd(y // 100) + bcd(y % 100) + bcd(mo) +
            b'\x19' + bcd(d) + bcd(h) + bcd(mi) + bcd(sec))
    uuid = bytes.fromhex('17ee8c60f84d11d98cd60800200c9a66') + b'MDPM'
    user = uuid + mdpm
    sei = b'\x06' + b'\x05' + bytes([len(user)]) + user + b'\x80'
    frame = (b'\0\0\0\x01\x09\xf0' + b'\0\0\0\x01' + sei + b'\0\0\0\x01\x65\x88\x84' + b'\x11' * 32)
    pts = b'\x21\x00\x01\x00\x01'
    pes = b'\0\0\x01\xe0\0\0\x80\x80\x05' + pts + frame
    pat = psi(0, 1, struct.pack('>HH', 1, 0xE100))
    pmt = psi(2, 1, struct.pack('>HH', 0xF011, 0xF000) + struct.pack('>BHH', 0x1B, 0xF011, 0xF000))
    packets = [ts_packet(0, pat, True), ts_packet(0x100, pmt, True), ts_packet(0x1011, pes, True, 0),
               ts_packet(0x1011, b'\0\0\x01\xe0\0\0\x80\x80\x05' + pts + b'\0\0\0\x01\x09\xf0', True, 1)]
    packets += [ts_packet(0x1FFF, b'') for _ in range(4)]
    if m2ts:
        return b''.join(struct.pack('>I', 1000 * i) + p for i, p in enumerate(packets))
    return b''.join(packets)


def main():
    out = Path(sys.argv[1])
    out.mkdir(parents=True, exist_ok=True)
    (out / 'mvhd.mp4').write_bytes(movie(b'isom'))
    (out / 'keys.mov').write_bytes(movie(b'qt  '))
    (out / 'mvhd.3gp').write_bytes(movie(b'3gp4'))
    (out / 'mvhd.3g2').write_bytes(movie(b'3g2a'))
    (out / 'gopro.mp4').write_bytes(gopro())
    (out / 'camera.cr3').write_bytes(cr3('2019:04:30 23:59:59'))
    (out / 'camera.orf').write_bytes(tiff([], [(0x9003, '2018:02:14 08:00:00')], magic=0x4F52))
    (out / 'samsung.srw').write_bytes(tiff([], [(0x9003, '2013:06:07 18:19:20')]))
    (out / 'camera.rw2').write_bytes(tiff([], [(0x9003, '2017:12:31 23:00:00')], magic=0x55))
    (out / 'bigend.pef').write_bytes(tiff([], [(0x9003, '2016:02:29 12:00:00')], little=False))
    (out / 'digitized.nef').write_bytes(tiff([], [(0x9004, '2015:07:04 04:05:06')]))
    xmp = (b'<x:xmpmeta xmlns:x="adobe:ns:meta/"><rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#">'
           b'<rdf:Description xmlns:xmp="http://ns.adobe.com/xap/1.0/" xmp:CreateDate="2014-10-09T08:07:06+02:00"/>'
           b'</rdf:RDF></x:xmpmeta>')
    (out / 'xmponly.dng').write_bytes(tiff([(0x0132, '2001:01:01 00:00:00')], [], xmp=xmp))
    (out / 'idit.avi').write_bytes(avi('Thu Mar 03 09:44:56 2022'))
    (out / 'exifidit.avi').write_bytes(avi('2012:01:31 10:20:30'))
    # Canon's firmware writes the names in capitals.
    (out / 'canon.avi').write_bytes(avi('MON SEP 10 20:52:00 2012'))
    # 2013-05-17 12:34:56 UTC in ticks since 1601.
    (out / 'created.wmv').write_bytes(asf((1368794096 + 11644473600) * 10000000))
    # 2011-11-11 11:11:11 UTC in nanoseconds since 2001.
    (out / 'dated.mkv').write_bytes(mkv((1321009871 - 978307200) * 1000000000))
    # XMP as older and other writers bind it: xap: (Photoshop CS to CS3),
    # an unusual prefix for the exif namespace, a date in an rdf:Alt.
    (out / 'xap.jpg').write_bytes(xmp_jpeg(
        b'<rdf:Description rdf:about="" xmlns:xap="http://ns.adobe.com/xap/1.0/">'
        b'<xap:CreateDate>2008-11-13T18:29:11+01:00</xap:CreateDate></rdf:Description>'))
    (out / 'prefix.jpg').write_bytes(xmp_jpeg(
        b'<rdf:Description rdf:about="" xmlns:q9="http://ns.adobe.com/exif/1.0/" '
        b'q9:DateTimeOriginal="2016-02-29T12:00:00"/>'))
    (out / 'alt.jpg').write_bytes(xmp_jpeg(
        b'<rdf:Description rdf:about="" xmlns:photoshop="http://ns.adobe.com/photoshop/1.0/"><photoshop:DateCreated>'
        b'<rdf:Alt><rdf:li xml:lang="x-default">2012-03-04T05:06:07</rdf:li></rdf:Alt>'
        b'</photoshop:DateCreated></rdf:Description>'))
    (out / 'extxmp.jpg').write_bytes(extended_xmp_jpeg(
        b'<rdf:Description rdf:about="" xmlns:exif="http://ns.adobe.com/exif/1.0/">'
        b'<exif:DateTimeOriginal>2007-08-09T10:11:12</exif:DateTimeOriginal></rdf:Description>'))
    # Compressed XMP in PNG: zTXt, and iTXt with its compression flag set.
    ztxt = xmp_packet(b'<rdf:Description rdf:about="" xmlns:exif="http://ns.adobe.com/exif/1.0/">'
                      b'<exif:DateTimeOriginal>2013-06-07T08:09:10</exif:DateTimeOriginal></rdf:Description>')
    (out / 'ztxt.png').write_bytes(png(png_chunk(b'zTXt', b'XML:com.adobe.xmp\0\0' + zlib.compress(ztxt))))
    itxt = xmp_packet(b'<rdf:Description rdf:about="" xmlns:xmp="http://ns.adobe.com/xap/1.0/" '
                      b'xmp:CreateDate="2011-08-09T10:11:12+02:00"/>')
    (out / 'itxtz.png').write_bytes(png(png_chunk(b'iTXt', b'XML:com.adobe.xmp\0\1\0\0\0' + zlib.compress(itxt))))
    # Dated only by photoshop:DateCreated, as an iPhone screenshot, with a
    # later tIME (the last edit) before it.
    shot = xmp_packet(b'<rdf:Description rdf:about="" xmlns:photoshop="http://ns.adobe.com/photoshop/1.0/">'
                      b'<photoshop:DateCreated>2022-10-11T12:13:14</photoshop:DateCreated></rdf:Description>')
    (out / 'screenshot.png').write_bytes(png(png_chunk(b'tIME', struct.pack('>HBBBBB', 2025, 1, 2, 3, 4, 5)),
                                             png_chunk(b'iTXt', b'XML:com.adobe.xmp\0\0\0\0\0' + shot)))
    # The zone bytes: +09:00, and -05:00 in summer time.
    (out / 'avchd.mts').write_bytes(avchd((2011, 8, 7, 6, 5, 4), 0x12))
    (out / 'avchd.m2ts').write_bytes(avchd((2010, 12, 31, 23, 59, 58), 0x6A, m2ts=True))
    if len(sys.argv) > 2:
        (out / 'fuji.raf').write_bytes(raf(Path(sys.argv[2]).read_bytes()))


main()
