import struct, zlib, wave
def png(path, w, h, ctype, depth, rows, plte=None, trns=None):
    def chunk(t, d): return struct.pack('>I', len(d)) + t + d + struct.pack('>I', zlib.crc32(t + d) & 0xffffffff)
    raw = b''.join(b'\0' + r for r in rows)
    out = b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', w, h, depth, ctype, 0, 0, 0))
    if plte: out += chunk(b'PLTE', plte)
    if trns: out += chunk(b'tRNS', trns)
    out += chunk(b'IDAT', zlib.compress(raw)) + chunk(b'IEND', b'')
    open(path, 'wb').write(out)
png('image/rgba.png', 4, 3, 6, 8, [bytes(sum(([x*60, y*80, 100, 255 - x*50] for x in range(4)), [])) for y in range(3)])
png('image/rgb.png', 4, 3, 2, 8, [bytes(sum(([x*60, y*80, 200] for x in range(4)), [])) for y in range(3)])
png('image/gray16.png', 3, 2, 0, 16, [bytes(sum(([x*80, y*7] for x in range(3)), [])) for y in range(2)])
png('image/palette.png', 4, 2, 3, 8, [bytes([0, 1, 2, 1]), bytes([2, 1, 0, 0])], plte=bytes([255,0,0, 0,255,0, 0,0,255]), trns=bytes([255, 128]))
w = h = 4
caps = struct.pack('<IIIII', 0x1000, 0, 0, 0, 0)
hdr = struct.pack('<4sI', b'DDS ', 124) + struct.pack('<IIIIII', 0x100F, h, w, w*4, 0, 1) + b'\0'*44
pf = struct.pack('<II4sIIIII', 32, 0x41, b'\0\0\0\0', 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000)
open('image/argb.dds', 'wb').write(hdr + pf + caps + bytes(range(64)))
pf = struct.pack('<II4sIIIII', 32, 0x4, b'DXT1', 0, 0, 0, 0, 0)
hdr = struct.pack('<4sI', b'DDS ', 124) + struct.pack('<IIIIII', 0x81007, h, w, 8, 0, 1) + b'\0'*44
open('image/dxt1.dds', 'wb').write(hdr + pf + caps + bytes([0xff, 0xff, 0, 0, 0x1b, 0x1b, 0x1b, 0x1b]))
def wav(path, ch, width, rate, n):
    with wave.open(path, 'wb') as f:
        f.setnchannels(ch); f.setsampwidth(width); f.setframerate(rate)
        f.writeframes(bytes((i * 37) & 0xff for i in range(n * ch * width)))
wav('wav/mono8.wav', 1, 1, 8000, 64)
wav('wav/stereo16.wav', 2, 2, 22050, 48)
d = open('wav/mono8.wav', 'rb').read()
lst = b'LIST' + struct.pack('<I', 6) + b'INFOab'
body = d[12:36] + lst + d[36:]
open('wav/list_chunk.wav', 'wb').write(b'RIFF' + struct.pack('<I', 4 + len(body)) + b'WAVE' + body)
wav('wav/mono24.wav', 1, 3, 8000, 40)
wav('wav/six16.wav', 6, 2, 8000, 24)
def wavext(path, ch, bits, valid, mask, rate, n, subformat=1):
    block = ch * bits // 8
    guid = struct.pack('<IHH', subformat, 0, 0x10) + bytes([0x80, 0, 0, 0xAA, 0, 0x38, 0x9B, 0x71])
    fmt = struct.pack('<HHIIHHHHI', 0xFFFE, ch, rate, rate * block, block, bits, 22, valid, mask) + guid
    data = bytes((i * 53) & 0xff for i in range(n * block))
    body = b'WAVE' + b'fmt ' + struct.pack('<I', len(fmt)) + fmt + b'data' + struct.pack('<I', len(data)) + data
    open(path, 'wb').write(b'RIFF' + struct.pack('<I', len(body)) + body)
wavext('wav/ext_stereo32.wav', 2, 32, 32, 3, 8000, 24)
wavext('wav/ext_quad20in24.wav', 4, 24, 20, 0x33, 8000, 16)
def gui(path, first, ops):
    out = bytes([first])
    for op, p1, a, b in ops: out += struct.pack('<BBhh', op, p1, a, b)
    open(path, 'wb').write(out)
# Message ops below 200 pick WM_KEYDOWN, KEYUP, CHAR, MOUSEMOVE, LBUTTONDOWN, LBUTTONUP, MOUSEWHEEL,
# LBUTTONDBLCLK, ACTIVATEAPP, RBUTTONDOWN, SYSKEYDOWN, CAPTURECHANGED; the point is (b, p1).
spots = [(25,4),(45,4),(5,12),(25,12),(50,12),(10,20),(40,22),(10,40),(45,40)]
clicks = [(3, y, 0, x) for x, y in spots] + [(op, y, 0, x) for x, y in spots for op in (4, 5)] + [(240, 0, 8, 0)]
gui('gui_messages/click_every_control', 0, clicks)
gui('gui_messages/delete_on_event', 1, clicks)
gui('gui_messages/type_and_drag', 0, [(4, 22, 0, 40), (5, 22, 0, 40), (2, 0, ord('a'), 0), (2, 0, ord('b'), 0), (0, 0, 0x25, 0), (0, 0, 0x08, 0),
    (4, 20, 0, 5), (3, 20, 0, 20), (3, 20, 0, 29), (5, 20, 0, 29), (6, 40, 120, 45), (6, 40, -120, 45), (240, 0, 3, 0), (205, 0, 1, 0), (203, 0, 2, 0), (250, 0, 0, 0)])
gui('gui_messages/combo_open', 0, [(4, 12, 0, 50), (5, 12, 0, 50), (3, 30, 0, 50), (4, 30, 0, 50), (5, 30, 0, 50), (209, 0, 150, 0), (240, 0, 1, 0)])
def inp(path, players, menu, evs):
    open(path, 'wb').write(bytes([players, menu]) + b''.join(evs))
def raw(mouse, flags, buttons, x, y, wheel, update):
    return bytes([1, mouse, flags, buttons & 0xff]) + struct.pack('<hhh', x, y, wheel) + bytes([buttons >> 8, update])
def di(dev, obj, value, update):
    return bytes([0, dev, obj, 0]) + struct.pack('<i', value) + bytes([0, 0, 0, update])
inp('input_events/mice', 2, 0, [raw(0, 0, 1, 5, -3, 0, 0), raw(1, 0, 2, -7, 9, 120, 1), raw(2, 0, 0, 100, 100, 0, 1), raw(0, 0, 0, 0, 0, 0, 1)])
inp('input_events/pad_keys_mouse', 1, 1, [di(0, 0, 1000, 0), di(0, 1, -1000, 1), di(0, 2, 0x80, 1), di(1, 6, 0x80, 1), di(1, 6, 0, 1), di(2, 0, 15, 0), di(2, 3, 0x80, 1)])
inp('input_events/extremes', 3, 0, [raw(0, 0, 0xffff, 32767, -32768, 32767, 1), di(0, 0, 2**31 - 1, 1), di(0, 1, -2**31, 1)])
