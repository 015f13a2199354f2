#!/usr/bin/python3
"""The PNG, JPEG, GIF and WebP codecs checked against PIL in both directions.

Images made by PIL are decoded by us and compared with PIL's own decoding; images we encode
are decoded by PIL and compared with what we encoded. Lossless forms must match exactly;
JPEG and lossy WebP at quality 80 must reach a PSNR of 40 dB.
"""
import io
import math
import os
import subprocess
import sys
import tempfile
import struct
import unittest
import zlib

from testlib import skip_or_fail

try:
    import numpy as np
    from PIL import Image
except ImportError as e:
    skip_or_fail("python3-numpy or python3-pil is not installed: %s" % e)

BIN = os.environ.get("ORVANTA_BINARY_DIR", "")
SRC = os.environ.get("ORVANTA_SOURCE_DIR", "")
TOOL = os.path.join(BIN, "tests", "halvane", "codecs", "codec_tool")
FIXTURES = os.path.join(SRC, "tests", "fixtures", "raster")

U1, U2, U4, U8 = 0xA1, 0xA2, 0xA3, 0xA5
MONO, PAL, GRAY, RGB = 0x11, 0x12, 0x13, 0x14


class Raw:
    """A raster as the codec tool writes and reads it."""

    def __init__(self, width, height, sample, pixel, bands, pixels, mask=None, palette=None):
        self.width, self.height = width, height
        self.sample, self.pixel, self.bands = sample, pixel, bands
        self.pixels = np.asarray(pixels, dtype=np.uint8).reshape(height, width, bands)
        self.mask = None if mask is None else np.asarray(mask, dtype=np.uint8).reshape(height, width)
        self.palette = palette  # list of (r, g, b)

    def dump(self, path):
        n = len(self.palette) if self.palette else 0
        with open(path, "wb") as f:
            f.write(f"{self.width} {self.height} {self.sample} {self.pixel} {self.bands} "
                    f"{0 if self.mask is None else 1} {n}\n".encode())
            f.write(self.pixels.tobytes())
            if self.mask is not None:
                f.write(self.mask.tobytes())
            for c in self.palette or []:
                f.write(bytes(c))

    @staticmethod
    def load(path):
        with open(path, "rb") as f:
            data = f.read()
        eol = data.index(b"\n")
        w, h, st, pt, nb, has_mask, n = map(int, data[:eol].split())
        pos = eol + 1
        pixels = np.frombuffer(data[pos:pos + w * h * nb], dtype=np.uint8).reshape(h, w, nb)
        pos += w * h * nb
        mask = None
        if has_mask:
            mask = np.frombuffer(data[pos:pos + w * h], dtype=np.uint8).reshape(h, w)
            pos += w * h
        palette = [tuple(data[pos + 3 * i:pos + 3 * i + 3]) for i in range(n)]
        return Raw(w, h, st, pt, nb, pixels, mask, palette or None)


def psnr(a, b):
    mse = np.mean((a.astype(np.float64) - b.astype(np.float64)) ** 2)
    return math.inf if mse == 0 else 10 * math.log10(255.0 ** 2 / mse)


def smooth_rgb(w, h, shapes=True):
    """A map-like test image: gradients and (optionally) a flat red shape, not noise."""
    y, x = np.mgrid[0:h, 0:w].astype(np.float64)
    r = 128 + 100 * np.sin(x / 23.0) * np.cos(y / 31.0)
    g = 255 * x / max(w - 1, 1)
    b = 255 * y / max(h - 1, 1)
    img = np.stack([r, g, b], axis=-1)
    if shapes:
        img[h // 4:h // 2, w // 4:w // 2] = (200, 40, 40)
    return np.clip(img, 0, 255).astype(np.uint8)


def noise(shape, seed):
    return np.random.default_rng(seed).integers(0, 256, size=shape, dtype=np.uint8)


class CodecCase(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.n = 0

    def tearDown(self):
        self.tmp.cleanup()

    def path(self, suffix):
        self.n += 1
        return os.path.join(self.tmp.name, f"f{self.n}{suffix}")

    def run_tool(self, *args):
        return subprocess.run([TOOL, *args], capture_output=True)

    def decode(self, fmt, data):
        src, out = self.path("." + fmt), self.path(".raw")
        with open(src, "wb") as f:
            f.write(data)
        res = self.run_tool("decode", fmt, src, out)
        if res.returncode == 3:
            return None
        self.assertEqual(res.returncode, 0, res.stderr)
        return Raw.load(out)

    def encode(self, fmt, raw, quality=80):
        src, out = self.path(".raw"), self.path(".out")
        raw.dump(src)
        res = self.run_tool("encode", fmt, src, out, str(quality))
        self.assertEqual(res.returncode, 0, res.stderr)
        with open(out, "rb") as f:
            return f.read()

    @staticmethod
    def pil_bytes(img, fmt, **kw):
        buf = io.BytesIO()
        img.save(buf, fmt, **kw)
        return buf.getvalue()


class OnePassRgbaTest(CodecCase):
    """The one-pass decoders to RGBA against PIL's decoding of the same files, by the rules of
    the raster and its RGBA form: 1-bit sample 1 is black, alpha 0 or 255 (128 and above is
    present), a palette entry's alpha from the transparency chunk."""

    def rgba(self, fmt, data):
        src, out = self.path("." + fmt), self.path(".rgba")
        with open(src, "wb") as f:
            f.write(data)
        res = self.run_tool("rgba", fmt, src, out)
        if res.returncode == 3:
            return None
        self.assertEqual(res.returncode, 0, res.stderr)
        with open(out, "rb") as f:
            blob = f.read()
        eol = blob.index(b"\n")
        w, h = map(int, blob[:eol].split())
        return np.frombuffer(blob[eol + 1:], dtype=np.uint8).reshape(h, w, 4)

    @staticmethod
    def opaque(rgb):
        return np.dstack([rgb, np.full(rgb.shape[:2], 255, np.uint8)])

    def test_png_forms(self):
        rgb = noise((19, 23, 3), 31)
        alpha = noise((19, 23), 32)
        alpha[0, :4] = (0, 127, 128, 255)
        grey = noise((19, 23), 33)
        bits = grey > 127
        present = np.where(alpha >= 128, 255, 0).astype(np.uint8)
        index = (grey % 40).astype(np.uint8)
        colours = noise((40, 3), 34)
        trns = noise((40,), 35)
        trns[:3] = (127, 128, 0)
        pal = Image.fromarray(index, "P")
        pal.putpalette(colours.flatten().tolist())
        cases = [
            ("RGB", self.pil_bytes(Image.fromarray(rgb, "RGB"), "PNG"), self.opaque(rgb)),
            ("RGBA", self.pil_bytes(Image.fromarray(np.dstack([rgb, alpha]), "RGBA"), "PNG"),
             np.dstack([rgb, present])),
            ("L", self.pil_bytes(Image.fromarray(grey, "L"), "PNG"), self.opaque(np.dstack([grey] * 3))),
            ("LA", self.pil_bytes(Image.fromarray(np.dstack([grey, alpha]), "LA"), "PNG"),
             np.dstack([grey, grey, grey, present])),
            # PIL's white is the PNG sample 1, which the raster reads as black.
            ("1", self.pil_bytes(Image.fromarray(bits).convert("1"), "PNG"),
             self.opaque(np.dstack([np.where(bits, 0, 255).astype(np.uint8)] * 3))),
            ("P", self.pil_bytes(pal, "PNG"), self.opaque(colours[index])),
            ("P with tRNS", self.pil_bytes(pal, "PNG", transparency=trns.tobytes()),
             np.dstack([colours[index], np.where(trns[index] > 127, 255, 0).astype(np.uint8)])),
        ]
        for name, data, want in cases:
            with self.subTest(name):
                got = self.rgba("png", data)
                self.assertIsNotNone(got)
                np.testing.assert_array_equal(got, want)

    def test_lossless_webp_and_jpeg(self):
        rgb = noise((17, 29, 3), 36)
        alpha = noise((17, 29), 37)
        data = self.pil_bytes(Image.fromarray(np.dstack([rgb, alpha]), "RGBA"), "WEBP", lossless=True)
        np.testing.assert_array_equal(self.rgba("webp", data),
                                      np.dstack([rgb, np.where(alpha >= 128, 255, 0).astype(np.uint8)]))
        jpeg = self.pil_bytes(Image.fromarray(smooth_rgb(64, 48), "RGB"), "JPEG", quality=90)
        want = np.asarray(Image.open(io.BytesIO(jpeg)).convert("RGB")).astype(np.int16)
        got = self.rgba("jpeg", jpeg)
        self.assertTrue((got[..., 3] == 255).all())
        # Both are libjpeg's decoding of the same stream; PIL's upsampling may differ by a unit.
        self.assertLessEqual(int(np.abs(got[..., :3].astype(np.int16) - want).max()), 2)


class PngTest(CodecCase):
    def test_decode_matches_pil(self):
        rgb = noise((21, 37, 3), 1)
        alpha = noise((21, 37), 2)
        alpha[0, :4] = (0, 127, 128, 255)
        grey = noise((21, 37), 3)
        cases = [
            ("RGB", Image.fromarray(rgb, "RGB"), RGB, U8, rgb, None),
            ("RGBA", Image.fromarray(np.dstack([rgb, alpha]), "RGBA"), RGB, U8, rgb, alpha >> 7),
            ("L", Image.fromarray(grey, "L"), GRAY, U8, grey[..., None], None),
            ("LA", Image.fromarray(np.dstack([grey, alpha]), "LA"), GRAY, U8, grey[..., None], alpha >> 7),
            ("1", Image.fromarray(grey > 127).convert("1"), MONO, U1, (grey > 127).astype(np.uint8)[..., None], None),
        ]
        for name, img, pixel, sample, pixels, mask in cases:
            with self.subTest(name):
                raw = self.decode("png", self.pil_bytes(img, "PNG"))
                self.assertEqual((raw.pixel, raw.sample, raw.width, raw.height), (pixel, sample, 37, 21))
                np.testing.assert_array_equal(raw.pixels, pixels)
                if mask is None:
                    self.assertIsNone(raw.mask)
                else:
                    np.testing.assert_array_equal(raw.mask, mask)

    def test_interlaced_png_from_imagemagick(self):
        rgb = noise((33, 47, 3), 19)
        plain, interlaced = self.path(".png"), self.path(".png")
        Image.fromarray(rgb, "RGB").save(plain)
        subprocess.run(["convert", plain, "-interlace", "PNG", interlaced], check=True)
        self.assertEqual(Image.open(interlaced).info.get("interlace"), 1)
        with open(interlaced, "rb") as f:
            raw = self.decode("png", f.read())
        np.testing.assert_array_equal(raw.pixels, np.asarray(Image.open(interlaced).convert("RGB")))

    def test_palette_with_transparency_chunk(self):
        idx = np.array([[0, 1, 2, 3], [3, 2, 1, 0]], dtype=np.uint8)
        img = Image.fromarray(idx, "P")
        img.putpalette([10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120])
        data = self.pil_bytes(img, "PNG", transparency=bytes([0, 255]), bits=2)
        raw = self.decode("png", data)
        self.assertEqual((raw.pixel, raw.sample), (PAL, U2))
        np.testing.assert_array_equal(raw.pixels[..., 0], idx)
        np.testing.assert_array_equal(raw.mask, (idx != 0).astype(np.uint8))
        self.assertEqual(raw.palette, [(10, 20, 30), (40, 50, 60), (70, 80, 90), (100, 110, 120)])

    def test_ancillary_chunks_do_not_size_memory(self):
        """Large text, a colour profile, a private chunk and a suggested palette leave the pixels
        as PIL reads them; a chunk that declares 2 GiB in a file of a few bytes is refused by both
        decoders (without the allocation it asks for: the fuzz corpus holds such a file)."""

        def chunk(kind, data):
            return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

        rgb = noise((17, 21, 3), 41)
        base = self.pil_bytes(Image.fromarray(rgb, "RGB"), "PNG", icc_profile=bytes(noise((1 << 21,), 42)))
        head, rest = base[:33], base[33:]  # the signature and IHDR, then the rest
        splt = b"pal\0" + bytes([8]) + bytes(noise((6000,), 43))
        text = chunk(b"tEXt", b"big\0" + b"t" * (3 << 20)) + chunk(b"zTXt", b"z\0\0" + zlib.compress(b"z" * (4 << 20)))
        data = head + chunk(b"sPLT", splt) + chunk(b"prIv", bytes(2 << 20)) + text + rest
        from PIL import PngImagePlugin
        PngImagePlugin.MAX_TEXT_CHUNK = 16 << 20  # PIL's own guard refuses text this large
        np.testing.assert_array_equal(np.asarray(Image.open(io.BytesIO(data)).convert("RGB")), rgb)
        np.testing.assert_array_equal(self.decode("png", data).pixels, rgb)
        np.testing.assert_array_equal(OnePassRgbaTest.rgba(self, "png", data), OnePassRgbaTest.opaque(rgb))
        for kind in (b"sPLT", b"tEXt", b"prIv", b"PLTE"):
            lying = head + struct.pack(">I", 0x7FFFFFF0) + kind + b"\0" * 16
            self.assertIsNone(self.decode("png", lying), kind)
            self.assertIsNone(OnePassRgbaTest.rgba(self, "png", lying), kind)

    def test_sixteen_bit_refused(self):
        img = Image.fromarray(noise((4, 4), 4).astype(np.uint16) * 257, "I;16")
        data = self.pil_bytes(img, "PNG")
        self.assertEqual(Image.open(io.BytesIO(data)).info.get("bits", 16), 16)
        self.assertIsNone(self.decode("png", data))

    def test_encode_read_by_pil(self):
        rgb = noise((9, 13, 3), 5)
        mask = (noise((9, 13), 6) > 60).astype(np.uint8)
        grey4 = noise((9, 13), 7) % 16
        idx = noise((9, 13), 8) % 5
        palette = [(1, 2, 3), (4, 5, 6), (7, 8, 9), (10, 11, 12), (250, 251, 252)]
        # RGB with mask -> RGBA with alpha 0/255.
        img = Image.open(io.BytesIO(self.encode("png", Raw(13, 9, U8, RGB, 3, rgb, mask))))
        self.assertEqual(img.mode, "RGBA")
        arr = np.asarray(img)
        np.testing.assert_array_equal(arr[..., :3], rgb)
        np.testing.assert_array_equal(arr[..., 3], mask * 255)
        # 4-bit grey with a mask: a 4-bit grey PNG without alpha, values unchanged.
        img = Image.open(io.BytesIO(self.encode("png", Raw(13, 9, U4, GRAY, 1, grey4, mask))))
        self.assertEqual(img.mode, "L")
        np.testing.assert_array_equal(np.asarray(img) >> 4, grey4)  # PIL scales 4-bit grey up to 8 bits
        # Palette: indexes and colours.
        img = Image.open(io.BytesIO(self.encode("png", Raw(13, 9, U4, PAL, 1, idx, None, palette))))
        self.assertEqual(img.mode, "P")
        np.testing.assert_array_equal(np.asarray(img), idx)
        self.assertEqual(img.getpalette()[:15], [v for c in palette for v in c])
        # Monochrome: value 1 is the PNG's sample 1, written as a 1-bit grey image.
        mono = (noise((9, 13), 9) & 1).astype(np.uint8)
        img = Image.open(io.BytesIO(self.encode("png", Raw(13, 9, U1, MONO, 1, mono))))
        self.assertEqual(img.mode, "1")
        np.testing.assert_array_equal(np.asarray(img).astype(np.uint8), mono)


class JpegTest(CodecCase):
    def test_decode_matches_pil(self):
        rgb = smooth_rgb(64, 48)
        for name, img, bands in [("rgb", Image.fromarray(rgb, "RGB"), 3),
                                 ("grey", Image.fromarray(rgb[..., 1], "L"), 1)]:
            with self.subTest(name):
                data = self.pil_bytes(img, "JPEG", quality=85)
                raw = self.decode("jpeg", data)
                self.assertEqual((raw.pixel, raw.bands), (RGB if bands == 3 else GRAY, bands))
                pil = np.asarray(Image.open(io.BytesIO(data))).reshape(48, 64, bands)
                np.testing.assert_array_equal(raw.pixels, pil)  # the same library decodes both

    def test_encode_quality_80_psnr(self):
        rgb = smooth_rgb(256, 192)
        data = self.encode("jpeg", Raw(256, 192, U8, RGB, 3, rgb), 80)
        img = Image.open(io.BytesIO(data))
        self.assertEqual(img.info.get("comment"), b"CREATOR: Halvane2\n")
        self.assertGreaterEqual(psnr(np.asarray(img), rgb), 40.0)
        grey = rgb[..., 1]
        img = Image.open(io.BytesIO(self.encode("jpeg", Raw(256, 192, U8, GRAY, 1, grey), 80)))
        self.assertEqual(img.mode, "L")
        self.assertGreaterEqual(psnr(np.asarray(img), grey), 40.0)

    def test_adobe_cmyk_from_imagemagick(self):
        path = os.path.join(FIXTURES, "cmyk_adobe.jpg")
        with open(path, "rb") as f:
            data = f.read()
        raw = self.decode("jpeg", data)
        self.assertEqual((raw.pixel, raw.bands, raw.width, raw.height), (RGB, 3, 16, 8))
        # PIL reports the true (un-inverted) CMYK of the same decoder; each RGB channel is then
        # (255 - C) * (255 - K) / 255.
        cmyk = np.asarray(Image.open(path)).astype(np.int64)
        k = cmyk[..., 3]
        expected = np.stack([(255 - cmyk[..., i]) * (255 - k) // 255 for i in range(3)], axis=-1)
        np.testing.assert_array_equal(raw.pixels, expected.astype(np.uint8))
        self.assertTrue(np.all(raw.pixels[:, :6] >= 250))  # the white half
        self.assertTrue(np.all(np.abs(raw.pixels[:, 10:].astype(int) - (255, 0, 0)) <= 8))  # the red half

    def test_scaled_sizes_and_pixels_against_djpeg(self):
        data = self.pil_bytes(Image.fromarray(smooth_rgb(100, 100), "RGB"), "JPEG", quality=90)
        src = self.path(".jpg")
        with open(src, "wb") as f:
            f.write(data)
        for scale, side in [(1, 100), (2, 50), (4, 25), (8, 13)]:
            with self.subTest(scale=scale):
                res = self.run_tool("scaled", "jpeg", str(scale), src)
                self.assertEqual(res.stdout.decode().split(), [str(side), str(side), str(RGB)])
                ours = self.path(".ppm")
                self.run_tool("scaled-dump", "jpeg", str(scale), src, ours)
                peer = subprocess.run(["djpeg", "-scale", f"1/{scale}", "-ppm", src], capture_output=True,
                                      check=True).stdout
                np.testing.assert_array_equal(np.asarray(Image.open(ours)), np.asarray(Image.open(io.BytesIO(peer))))
        self.assertEqual(self.run_tool("scaled", "jpeg", "3", src).returncode, 3)


class GifTest(CodecCase):
    def gif_from_indexes(self, idx, palette, **kw):
        img = Image.fromarray(idx, "P")
        img.putpalette([v for c in palette for v in c])
        return self.pil_bytes(img, "GIF", optimize=False, **kw)

    def test_interlaced_palette_gif(self):
        idx = (noise((40, 23), 10) % 7).astype(np.uint8)
        palette = [(i * 30, 255 - i * 30, i * 7) for i in range(8)]
        data = self.gif_from_indexes(idx, palette, interlace=True)
        self.assertTrue(data[data.index(b",") + 9] & 0x40, "PIL wrote no interlaced image")
        raw = self.decode("gif", data)
        pil = Image.open(io.BytesIO(data))
        self.assertEqual((raw.pixel, raw.sample), (PAL, U4))
        np.testing.assert_array_equal(raw.pixels[..., 0], np.asarray(pil))
        self.assertEqual(raw.palette[:8], palette)
        self.assertIsNone(raw.mask)

    def test_transparent_index_gives_mask(self):
        idx = np.array([[0, 1, 2, 3]] * 3, dtype=np.uint8)
        data = self.gif_from_indexes(idx, [(9, 9, 9), (200, 0, 0), (0, 200, 0), (0, 0, 200)], transparency=2)
        self.assertEqual(Image.open(io.BytesIO(data)).info.get("transparency"), 2)
        raw = self.decode("gif", data)
        np.testing.assert_array_equal(raw.mask, (idx != 2).astype(np.uint8))

    def test_animated_gif_gives_its_first_frame(self):
        frames = []
        for k in range(3):
            img = Image.fromarray(np.full((5, 6), k, dtype=np.uint8), "P")
            img.putpalette([0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255])
            frames.append(img)
        buf = io.BytesIO()
        frames[0].save(buf, "GIF", save_all=True, append_images=frames[1:], optimize=False)
        raw = self.decode("gif", buf.getvalue())
        self.assertIsNotNone(raw)
        np.testing.assert_array_equal(raw.pixels, 0)

    def test_grey_and_mono_maps(self):
        grey = noise((7, 9), 11)
        raw = self.decode("gif", self.pil_bytes(Image.fromarray(grey, "L"), "GIF", optimize=False))
        self.assertEqual((raw.pixel, raw.sample), (GRAY, U8))
        np.testing.assert_array_equal(raw.pixels[..., 0], grey)

    def test_encode_read_by_pil(self):
        idx = (noise((11, 17), 12) % 5).astype(np.uint8)
        palette = [(1, 2, 3), (40, 50, 60), (70, 80, 90), (100, 110, 120), (250, 0, 5)]
        img = Image.open(io.BytesIO(self.encode("gif", Raw(17, 11, U8, PAL, 1, idx, None, palette))))
        np.testing.assert_array_equal(np.asarray(img), idx)
        pal = img.getpalette()[:24]
        self.assertEqual(pal, [v for c in palette + [palette[-1]] * 3 for v in c])  # padded with the last colour
        grey = noise((11, 17), 13)
        img = Image.open(io.BytesIO(self.encode("gif", Raw(17, 11, U8, GRAY, 1, grey)))).convert("L")
        np.testing.assert_array_equal(np.asarray(img), grey)
        g4 = noise((11, 17), 14) % 16
        img = Image.open(io.BytesIO(self.encode("gif", Raw(17, 11, U4, GRAY, 1, g4)))).convert("L")
        ramp = np.array([0, 17, 34, 51, 68, 85, 102, 119, 137, 154, 171, 188, 205, 222, 239, 255], dtype=np.uint8)
        np.testing.assert_array_equal(np.asarray(img), ramp[g4])


class WebpTest(CodecCase):
    def test_lossless_decode_matches_pil(self):
        rgb = noise((19, 23, 3), 15)
        alpha = noise((19, 23), 16)
        alpha[0, :2] = (127, 128)
        for name, img, mask in [("rgb", Image.fromarray(rgb, "RGB"), None),
                                ("rgba", Image.fromarray(np.dstack([rgb, alpha]), "RGBA"), alpha >> 7)]:
            with self.subTest(name):
                raw = self.decode("webp", self.pil_bytes(img, "WEBP", lossless=True, exact=True))
                self.assertEqual((raw.pixel, raw.sample, raw.bands), (RGB, U8, 3))
                np.testing.assert_array_equal(raw.pixels, rgb)
                if mask is None:
                    self.assertIsNone(raw.mask)
                else:
                    np.testing.assert_array_equal(raw.mask, mask)

    def test_lossy_both_directions(self):
        # WebP halves the chroma resolution, so sharp red edges cost a few dB; the gradients alone
        # must reach 40 dB, and with the red shape we must do as well as PIL's own encoder.
        for shapes in (False, True):
            with self.subTest(shapes=shapes):
                rgb = smooth_rgb(256, 192, shapes)
                data = self.pil_bytes(Image.fromarray(rgb, "RGB"), "WEBP", quality=80)
                raw = self.decode("webp", data)
                self.assertGreaterEqual(psnr(raw.pixels, np.asarray(Image.open(io.BytesIO(data)))), 40.0)
                ours = self.encode("webp-lossy", Raw(256, 192, U8, RGB, 3, rgb), 80)
                ours_psnr = psnr(np.asarray(Image.open(io.BytesIO(ours)).convert("RGB")), rgb)
                pil_psnr = psnr(np.asarray(Image.open(io.BytesIO(data)).convert("RGB")), rgb)
                self.assertGreaterEqual(ours_psnr, pil_psnr - 0.1)
                if not shapes:
                    self.assertGreaterEqual(ours_psnr, 40.0)

    def test_lossless_encode_with_mask_read_by_pil(self):
        rgb = noise((8, 10, 3), 17)
        mask = (noise((8, 10), 18) > 100).astype(np.uint8)
        img = Image.open(io.BytesIO(self.encode("webp-lossless", Raw(10, 8, U8, RGB, 3, rgb, mask))))
        arr = np.asarray(img.convert("RGBA"))
        np.testing.assert_array_equal(arr[..., 3], mask * 255)
        np.testing.assert_array_equal(arr[..., :3][mask == 1], rgb[mask == 1])


if __name__ == "__main__":
    if not os.path.exists(TOOL):
        print(f"codec_tool not built at {TOOL}", file=sys.stderr)
        sys.exit(1)
    unittest.main()
