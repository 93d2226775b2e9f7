/*
 * Writes an 8 by 6 JPEG at quality 90 to the path in argv[1]. A 'g' as the first character of
 * argv[2] makes it grayscale, otherwise RGB, and a 'p' as the second makes it progressive.
 */
#include <stdio.h>
#include <jpeglib.h>
int main(int argc, char** argv) {
  struct jpeg_compress_struct c; struct jpeg_error_mgr e;
  c.err = jpeg_std_error(&e); jpeg_create_compress(&c);
  FILE* f = fopen(argv[1], "wb"); jpeg_stdio_dest(&c, f);
  int gray = argv[2][0] == 'g';
  c.image_width = 8; c.image_height = 6; c.input_components = gray ? 1 : 3;
  c.in_color_space = gray ? JCS_GRAYSCALE : JCS_RGB;
  jpeg_set_defaults(&c); jpeg_set_quality(&c, 90, TRUE);
  if (argv[2][1] == 'p') jpeg_simple_progression(&c);
  jpeg_start_compress(&c, TRUE);
  unsigned char row[8 * 3];
  while (c.next_scanline < c.image_height) {
    /* The value wraps to a byte, so row 5 at x 23 gives 430, stored as 174. */
    for (int x = 0; x < 8 * 3; ++x) row[x] = (unsigned char)(x * 10 + c.next_scanline * 40);
    JSAMPROW r = row; jpeg_write_scanlines(&c, &r, 1);
  }
  jpeg_finish_compress(&c); fclose(f); jpeg_destroy_compress(&c); return 0;
}
