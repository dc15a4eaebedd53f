#!/usr/bin/env python3
"""Recomputes the transcript of known_answer_test.cpp with the Python standard library only:
X25519 by the RFC 7748 ladder, HKDF (RFC 5869) over hmac/hashlib, AES-256-GCM (FIPS 197 and
SP 800-38D). The Ed25519 values come from the openssl CLI:
  seed b5..b5 -> DER 302e020100300506032b657004220420 || seed; openssl pkeyutl -sign -rawin.
Run: python3 known_answer_reference.py [testvectors dir] (checks itself against RFC 7748,
RFC 5869 and the Wycheproof AES-GCM vectors first)."""
import base64, hashlib, hmac, json, sys

# ---------- X25519 (RFC 7748) ----------
P = 2**255 - 19
A24 = 121665
def _clamp(k):
    k = bytearray(k); k[0] &= 248; k[31] &= 127; k[31] |= 64
    return int.from_bytes(k, 'little')
def x25519(k, u):
    k = _clamp(k)
    u = int.from_bytes(u, 'little') & ((1 << 255) - 1)
    x1, x2, z2, x3, z3, swap = u, 1, 0, u, 1, 0
    for t in reversed(range(255)):
        kt = (k >> t) & 1
        swap ^= kt
        if swap: x2, x3, z2, z3 = x3, x2, z3, z2
        swap = kt
        a = (x2 + z2) % P; aa = a * a % P; b = (x2 - z2) % P; bb = b * b % P
        e = (aa - bb) % P; c = (x3 + z3) % P; d = (x3 - z3) % P
        da = d * a % P; cb = c * b % P
        x3 = (da + cb) ** 2 % P; z3 = x1 * (da - cb) ** 2 % P
        x2 = aa * bb % P; z2 = e * (aa + A24 * e) % P
    if swap: x2, x3, z2, z3 = x3, x2, z3, z2
    return (x2 * pow(z2, P - 2, P) % P).to_bytes(32, 'little')
def x25519_pub(k): return x25519(k, (9).to_bytes(32, 'little'))

# ---------- HKDF-SHA-256 (RFC 5869) ----------
def hkdf(ikm, salt, info, length):
    prk = hmac.new(salt, ikm, hashlib.sha256).digest()
    out, t, i = b'', b'', 1
    while len(out) < length:
        t = hmac.new(prk, t + info + bytes([i]), hashlib.sha256).digest(); out += t; i += 1
    return out[:length]

# ---------- AES-256 (FIPS 197) ----------
def _xt(a): return ((a << 1) ^ 0x1B) & 0xFF if a & 0x80 else a << 1
SBOX = [0] * 256
def _init_sbox():
    p = q = 1
    while True:
        p = p ^ ((p << 1) & 0xFF) ^ (0x1B if p & 0x80 else 0)
        q ^= q << 1; q ^= q << 2; q ^= q << 4; q &= 0xFF
        if q & 0x80: q ^= 0x09
        x = q ^ ((q << 1) | (q >> 7)) & 0xFF ^ ((q << 2) | (q >> 6)) & 0xFF ^ ((q << 3) | (q >> 5)) & 0xFF ^ ((q << 4) | (q >> 4)) & 0xFF
        SBOX[p] = (x ^ 0x63) & 0xFF
        if p == 1: break
    SBOX[0] = 0x63
_init_sbox()
def _expand(key):
    nk, w, rcon = 8, [list(key[4*i:4*i+4]) for i in range(8)], 1
    for i in range(8, 60):
        t = list(w[i - 1])
        if i % nk == 0:
            t = [SBOX[b] for b in t[1:] + t[:1]]; t[0] ^= rcon; rcon = _xt(rcon)
        elif i % nk == 4:
            t = [SBOX[b] for b in t]
        w.append([w[i - nk][j] ^ t[j] for j in range(4)])
    return [sum(w[4*r:4*r+4], []) for r in range(15)]
def aes_block(rks, block):
    s = [b ^ k for b, k in zip(block, rks[0])]
    for r in range(1, 15):
        s = [SBOX[b] for b in s]
        s = [s[(i + 4 * (i % 4)) % 16] for i in range(16)]  # ShiftRows (column-major state)
        if r != 14:
            n = []
            for c in range(4):
                a = s[4*c:4*c+4]; t = a[0] ^ a[1] ^ a[2] ^ a[3]
                n += [a[i] ^ t ^ _xt(a[i] ^ a[(i + 1) % 4]) for i in range(4)]
            s = n
        s = [b ^ k for b, k in zip(s, rks[r])]
    return bytes(s)

# ---------- GCM ----------
R = 0xE1 << 120
def _gmul(x, y):
    z, v = 0, y
    for i in range(127, -1, -1):
        if (x >> i) & 1: z ^= v
        v = (v >> 1) ^ R if v & 1 else v >> 1
    return z
def _ghash(h, data):
    y = 0
    for i in range(0, len(data), 16):
        y = _gmul(y ^ int.from_bytes(data[i:i+16], 'big'), h)
    return y
def _pad(b): return b + b'\0' * (-len(b) % 16)
def gcm_encrypt(key, nonce, pt, aad):
    rks = _expand(key)
    h = int.from_bytes(aes_block(rks, b'\0' * 16), 'big')
    j0 = nonce + b'\0\0\0\1'
    ct = b''
    for i in range(0, len(pt), 16):
        ctr = nonce + (2 + i // 16).to_bytes(4, 'big')
        ct += bytes(a ^ b for a, b in zip(pt[i:i+16], aes_block(rks, ctr)))
    s = _ghash(h, _pad(aad) + _pad(ct) + (8 * len(aad)).to_bytes(8, 'big') + (8 * len(ct)).to_bytes(8, 'big'))
    tag = (s ^ int.from_bytes(aes_block(rks, j0), 'big')).to_bytes(16, 'big')
    return ct + tag

def selftest(vectors_dir):
    # RFC 7748 5.2 first vector, RFC 5869 A.1, and every valid 256-bit/96-bit Wycheproof AES-GCM case.
    assert x25519(bytes.fromhex('a546e36bf0527c9d3b16154b82465edd62144c0ac1fc5a18506a2244ba449ac4'),
                  bytes.fromhex('e6db6867583030db3594c1a424b15f7c726624ec26b3353b10a903a6d0ab1c4c')).hex() == \
        'c3da55379de9c6908e94ea4df28d084f32eccf03491c71f754b4075577a28552'
    assert hkdf(bytes.fromhex('0b' * 22), bytes.fromhex('000102030405060708090a0b0c'),
                bytes.fromhex('f0f1f2f3f4f5f6f7f8f9'), 42).hex() == \
        '3cb25f25faacd57a90434f64d0362f2a2d2d0a90cf1a5a4c5db02d56ecc4c5bf34007208d5b887185865'
    n = 0
    try:
        doc = json.load(open(vectors_dir + '/wycheproof/aes_gcm_test.json'))
        for g in doc['testGroups']:
            if g['keySize'] != 256 or g['ivSize'] != 96 or g['tagSize'] != 128: continue
            for t in g['tests']:
                if t['result'] != 'valid': continue
                out = gcm_encrypt(bytes.fromhex(t['key']), bytes.fromhex(t['iv']), bytes.fromhex(t['msg']), bytes.fromhex(t['aad']))
                assert out.hex() == t['ct'] + t['tag'], t['tcId']
                n += 1
    except FileNotFoundError:
        pass
    return n

# ---------- the conversation: every random draw is a fixed value, in protocol order ----------
def rep(h): return bytes.fromhex(h * 32)
A_IK, B_IK, B_SPK, B_OTK = rep('a1'), rep('b1'), rep('b2'), rep('b3')
EK, A_DHS0 = rep('e1'), rep('a2')         # x3dhInitiate's ephemeral key, initAlice's ratchet key
B_DHS1, A_DHS1 = rep('b4'), rep('a3')     # the DH steps of Bob and of Alice
N = [bytes(range(16 * i + 1, 16 * i + 13)) for i in range(6)]  # nonces, 12 bytes each
OTK_ID = 0x01020304

PREFIX, INFO = b'\xff' * 32, b'mgwyxqik-D2SD'
RK_INFO, Z32 = b'tjnsigbm-gl', b'\0' * 32

def x3dh_kdf(dhs): return hkdf(PREFIX + b''.join(dhs), Z32, INFO, 32)
def kdf_rk(rk, dh):
    o = hkdf(dh, rk, RK_INFO, 64); return o[:32], o[32:]
def kdf_ck(ck): return hkdf(ck, Z32, b'\x01', 32), hkdf(ck, Z32, b'\x02', 32)
def u32(n): return n.to_bytes(4, 'big')
def ratchet_msg(mk, dh_pub, pn, n, nonce, pt):
    hdr = dh_pub + u32(pn) + u32(n)
    return hdr + nonce + gcm_encrypt(mk, nonce, pt, hdr)

pub = {k: x25519_pub(v) for k, v in dict(A_IK=A_IK, B_IK=B_IK, B_SPK=B_SPK, B_OTK=B_OTK, EK=EK,
                                          A_DHS0=A_DHS0, B_DHS1=B_DHS1, A_DHS1=A_DHS1).items()}
out = {('pub_' + k): v for k, v in pub.items()}

# X3DH, initiator side, with the one-time key
dh1 = x25519(A_IK, pub['B_SPK']); dh2 = x25519(EK, pub['B_IK'])
dh3 = x25519(EK, pub['B_SPK']); dh4 = x25519(EK, pub['B_OTK'])
sk = x3dh_kdf([dh1, dh2, dh3, dh4]); out['sk'] = sk
out['sk_no_otk'] = x3dh_kdf([dh1, dh2, dh3])
# responder recomputation must agree
assert sk == x3dh_kdf([x25519(B_SPK, pub['A_IK']), x25519(B_IK, pub['EK']), x25519(B_SPK, pub['EK']), x25519(B_OTK, pub['EK'])])

# initAlice
a_rk, a_cks = kdf_rk(sk, x25519(A_DHS0, pub['B_SPK']))
prekey_hdr = b'\x01' + pub['A_IK'] + pub['EK'] + b'\x01' + u32(OTK_ID)
mk, a_cks = kdf_ck(a_cks); env1 = prekey_hdr + ratchet_msg(mk, pub['A_DHS0'], 0, 0, N[0], b'Hallo Bob')
mk, a_cks = kdf_ck(a_cks); env2 = prekey_hdr + ratchet_msg(mk, pub['A_DHS0'], 0, 1, N[1], b'zweite')
out['env1'], out['env2'] = env1, env2

# Bob: initBob, then his first decrypt runs a DH step (dhr none)
b_rk = sk
b_rk, b_ckr = kdf_rk(b_rk, x25519(B_SPK, pub['A_DHS0']))
b_rk, b_cks = kdf_rk(b_rk, x25519(B_DHS1, pub['A_DHS0']))
b_pn = 0  # ns was 0
mk, b_cks = kdf_ck(b_cks); reply = b'\x00' + ratchet_msg(mk, pub['B_DHS1'], b_pn, 0, N[2], b'Hallo Alice')
out['env3'] = reply
mk, b_cks = kdf_ck(b_cks); out['env3b'] = b'\x00' + ratchet_msg(mk, pub['B_DHS1'], b_pn, 1, N[4], b'noch was')

# Alice receives Bob's second reply first: DH step (pn = ns = 2), the key of his first reply
# goes to the skipped store.
a_pn = 2
a_rk, a_ckr = kdf_rk(a_rk, x25519(A_DHS0, pub['B_DHS1']))
a_rk, a_cks = kdf_rk(a_rk, x25519(A_DHS1, pub['B_DHS1']))
skipped_mk, a_ckr = kdf_ck(a_ckr)
_, a_ckr = kdf_ck(a_ckr)
b64 = lambda b: base64.b64encode(b).decode()
alice_state = {
    'ratchet': {'dhsPriv': b64(A_DHS1), 'dhsPub': b64(pub['A_DHS1']), 'dhr': b64(pub['B_DHS1']), 'rk': b64(a_rk),
                'cks': b64(a_cks), 'ckr': b64(a_ckr), 'ns': 0, 'nr': 2, 'pn': a_pn,
                'skipped': {pub['B_DHS1'].hex() + ':0': b64(skipped_mk)}},
    'established': True, 'pending': None}
print('alice_json', json.dumps(alice_state, separators=(',', ':')))
mk, a_cks = kdf_ck(a_cks); env4 = b'\x00' + ratchet_msg(mk, pub['A_DHS1'], a_pn, 0, N[3], b'danke')
out['env4'] = env4
out['a_rk'], out['b_rk'] = a_rk, b_rk

print("aes-gcm wycheproof cases checked:", selftest(sys.argv[1] if len(sys.argv) > 1 else "../../../../shared/testvectors"), file=sys.stderr)
for k, v in out.items(): print(k, v.hex())
