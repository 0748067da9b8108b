"""Puts float renders side by side in one PNG, for looking at them.

    blender -b --factory-startup -P bench/side-by-side.py -- OUT.png SCALE A.exr B.exr ...

Every image is multiplied by the same SCALE (so that differences in
brightness stay visible), clipped to 1 and encoded with the sRGB curve;
the images must share a size. Blender is only the EXR reader and PNG
writer here.
"""

import sys

import bpy


def load(path):
    image = bpy.data.images.load(path)
    return image.size[0], image.size[1], image.channels, image.pixels[:]


def encode(value):
    value = min(max(value, 0.0), 1.0)
    return 12.92 * value if value <= 0.0031308 else 1.055 * value ** (1.0 / 2.4) - 0.055


def main():
    args = sys.argv[sys.argv.index("--") + 1:]
    out, scale, inputs = args[0], float(args[1]), args[2:]
    images = [load(path) for path in inputs]
    width, height = images[0][0], images[0][1]
    gap = 4
    total = len(images) * width + (len(images) - 1) * gap
    pixels = [1.0] * (total * height * 4)
    for k, (w, h, channels, source) in enumerate(images):
        if (w, h) != (width, height):
            sys.exit("side-by-side: %s is %dx%d, not %dx%d" % (inputs[k], w, h, width, height))
        left = k * (width + gap)
        for y in range(height):
            row = (y * total + left) * 4
            for x in range(width):
                i = (y * width + x) * channels
                o = row + x * 4
                for c in range(3):
                    pixels[o + c] = encode(source[i + c] * scale)
    result = bpy.data.images.new("side-by-side", total, height, alpha=False, float_buffer=True)
    result.colorspace_settings.is_data = True
    result.pixels[:] = pixels
    result.filepath_raw = out
    result.file_format = "PNG"
    result.save()


main()
