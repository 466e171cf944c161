// SPDX-FileCopyrightText: 2026 the argv_vettore authors
// SPDX-License-Identifier: MIT
/* The floor that argv_vettore's listing is measured against: the listing in
 * its plainest fast form. One rand() per element into an int array, then
 * each value's line copied from a table into a 64 KiB buffer that write(2)
 * sends out. No checks, no console, no wait. */
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

static char lines[100][4];
static size_t sizes[100];
static char buffer[65536];

int main(int argc, char* argv[])
{
    int count = argc > 1 ? atoi(argv[1]) : 0;
    int* values = malloc(sizeof *values * (size_t)(count > 0 ? count : 1));
    size_t used = 0;

    for (int v = 0; v < 100; ++v) {
        char* line = lines[v];
        if (v >= 10)
            line[sizes[v]++] = (char)('0' + v / 10);
        line[sizes[v]++] = (char)('0' + v % 10);
        line[sizes[v]++] = '\n';
    }

    srand((unsigned)time(NULL));
    for (int i = 0; i < count; ++i)
        values[i] = rand() % 100;

    for (int i = 0; i < count; ++i) {
        if (sizeof buffer - used < 4) {
            if (write(STDOUT_FILENO, buffer, used) < 0)
                return 1;
            used = 0;
        }
        memcpy(buffer + used, lines[values[i]], 4);
        used += sizes[values[i]];
    }
    if (used > 0 && write(STDOUT_FILENO, buffer, used) < 0)
        return 1;
    free(values);
    return 0;
}
