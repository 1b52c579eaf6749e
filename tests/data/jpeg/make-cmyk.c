/* Writes two CMYK fixtures with libjpeg's own compressor, which ImageMagick cannot be made to do:
 * plain CMYK without an Adobe marker (0 is no ink) and Adobe's inverted CMYK (0 is full ink).
 * Both hold the same five 16x16 patches, left to right: cyan, magenta, yellow, half black and
 * no ink at all. Build: cc -o make-cmyk make-cmyk.c -ljpeg */
#include <stdio.h>
#include <stdlib.h>
#include <jpeglib.h>

static const unsigned char Inks[5][4] = {
    {255, 0, 0, 0}, {0, 255, 0, 0}, {0, 0, 255, 0}, {0, 0, 0, 128}, {0, 0, 0, 0}};

static void write_cmyk(const char* name, int adobe)
{
    struct jpeg_compress_struct info;
    struct jpeg_error_mgr error;
    unsigned char row[5 * 16 * 4];
    FILE* out = fopen(name, "wb");
    if (!out) {
        perror(name);
        exit(1);
    }
    info.err = jpeg_std_error(&error);
    jpeg_create_compress(&info);
    jpeg_stdio_dest(&info, out);
    info.image_width = 5 * 16;
    info.image_height = 16;
    info.input_components = 4;
    info.in_color_space = JCS_CMYK;
    jpeg_set_defaults(&info);
    jpeg_set_colorspace(&info, JCS_CMYK);
    jpeg_set_quality(&info, 100, TRUE);
    info.write_Adobe_marker = adobe ? TRUE : FALSE;
    info.write_JFIF_header = FALSE;
    jpeg_start_compress(&info, TRUE);
    for (int x = 0; x < 5 * 16; ++x)
        for (int c = 0; c < 4; ++c)
            row[4 * x + c] = adobe ? 255 - Inks[x / 16][c] : Inks[x / 16][c];
    while (info.next_scanline < info.image_height) {
        JSAMPROW rows[1] = {row};
        jpeg_write_scanlines(&info, rows, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    fclose(out);
}

int main(void)
{
    write_cmyk("cmyk-plain-no-marker.jpg", 0);
    write_cmyk("cmyk-adobe-inverted.jpg", 1);
    return 0;
}
