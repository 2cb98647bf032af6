/* The file work that no conversion of the benchmark's sprite can avoid, and
 * nothing else: read the image with one read, write as many bytes as its
 * code.c holds into a new file beside this program, and rename that file
 * over code.c. Its time is the floor for a conversion's.
 *   floor IMAGE */
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

enum { IMAGE_ROOM = 16384, CODE_BYTES = 2872, PATH_ROOM = 4096 };

/* Appends `text` at `end`, returning the new end. */
static char* put(char* end, const char* text, size_t length) {
    memcpy(end, text, length);
    end[length] = '\0';
    return end + length;
}

int main(int argc, char** argv) {
    static char image[IMAGE_ROOM];
    char temporary[PATH_ROOM + 32];
    char code[PATH_ROOM + 8];
    if (argc != 2) {
        return 2;
    }
    const int in = open(argv[1], O_RDONLY);
    if (in < 0 || read(in, image, sizeof image) < CODE_BYTES) {
        return 1;
    }
    close(in);

    /* Beside this program, under a name no other run uses: the process id. */
    const char* slash = strrchr(argv[0], '/');
    const size_t folder = slash == NULL ? 0 : (size_t)(slash - argv[0] + 1);
    if (folder > PATH_ROOM) {
        return 1;
    }
    put(put(code, argv[0], folder), "code.c", 6);
    char* end = put(put(temporary, argv[0], folder), "code.c.tmp", 10);
    char digits[16];
    size_t count = 0;
    for (unsigned pid = (unsigned)getpid(); pid != 0 || count == 0; pid /= 10) {
        digits[sizeof digits - ++count] = (char)('0' + pid % 10);
    }
    put(end, digits + sizeof digits - count, count);

    const int out = open(temporary, O_WRONLY | O_CREAT | O_EXCL, 0666);
    if (out < 0 || write(out, image, CODE_BYTES) != CODE_BYTES || close(out) != 0) {
        return 1;
    }
    return rename(temporary, code) == 0 ? 0 : 1;
}
