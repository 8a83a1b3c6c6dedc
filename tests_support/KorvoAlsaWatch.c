/* A preload library for the shell-level tests: records every ALSA PCM device a program opens.
   Started with LD_PRELOAD=<this library> and KORVO_ALSA_WATCH_LOG=<file>, the program appends
   one line per snd_pcm_open call (the device's name) to the file, then opens the device as it
   would have. A program that never opens a device leaves no file. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

typedef int (*PcmOpen) (void**, const char*, int, int);

__attribute__ ((visibility ("default"))) int snd_pcm_open (void** pcm, const char* name, int stream, int mode)
{
    const char* log = getenv ("KORVO_ALSA_WATCH_LOG");
    if (log != NULL && log[0] != 0)
    {
        const int fd = open (log, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
        if (fd >= 0)
        {
            const char* device = name != NULL ? name : "(null)";
            if (write (fd, device, strlen (device)) < 0 || write (fd, "\n", 1) < 0)
            {
                /* The open below still happens: the record is only lost. */
            }
            close (fd);
        }
    }

    PcmOpen next = (PcmOpen) dlsym (RTLD_NEXT, "snd_pcm_open");
    return next != NULL ? next (pcm, name, stream, mode) : -1;
}
