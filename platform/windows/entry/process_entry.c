/* Where the compo build of the player starts on Windows, instead of the MinGW
 * start-up code: the program needs no arguments, no environment copy and no
 * thread-local storage of its own, and the system C library (msvcrt) sets
 * itself up when it is loaded. The console is the process's own; exit flushes
 * the standard streams and gives main's result as the exit status. */
#include <stdlib.h>

int main(void);

/* GCC makes main call this first, for the run-time library to run the
 * static constructors; the player has none (its data is initialised when
 * the file is loaded), so there is nothing to run. Kept though nothing
 * refers to it until the link-time compile of main adds the call. */
__attribute__((used)) void __main(void) {}

/* The loader calls this with the stack aligned as for any call on 64-bit
 * Windows, but only to 4 bytes on 32-bit Windows: realign it there. */
#if defined(__i386__)
__attribute__((force_align_arg_pointer))
#endif
void songboxEntry(void) {
    exit(main());
}
