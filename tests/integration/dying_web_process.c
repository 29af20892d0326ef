/* Preloaded into the program under test and everything it starts. A web process of the engine
 * notes its start in QV_TEST_WEB_PROCESS_LOG ("sandboxed" or "plain", then "dies" or "lives")
 * and ends at once, as one with a broken library or driver would, while the file
 * QV_TEST_WEB_PROCESS_KILL_MARKER exists; with QV_TEST_WEB_PROCESS_KILL_ONCE set, the one that
 * dies removes the file. The program's first process, and each process it starts the program
 * in, notes the file descriptors it has at its start in QV_TEST_PROGRAM_DESCRIPTORS, so a start
 * that leaks one shows. */
#define _GNU_SOURCE
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static void append_line(const char* variable, const char* line) {
  const char* path = getenv(variable);
  if (!path) return;
  const int fd = open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) return;
  const size_t length = strlen(line);
  if (write(fd, line, length) != (ssize_t)length) {
    /* the test then sees a line missing */
  }
  close(fd);
}

static void note_descriptors(void) {
  char line[1024] = "";
  DIR* folder = opendir("/proc/self/fd");
  if (!folder) return;
  const struct dirent* entry;
  while ((entry = readdir(folder)) != NULL) {
    if (entry->d_name[0] == '.' || atoi(entry->d_name) == dirfd(folder)) continue;
    strncat(line, entry->d_name, sizeof line - strlen(line) - 2);
    strncat(line, " ", sizeof line - strlen(line) - 2);
  }
  closedir(folder);
  strcat(line, "\n");
  append_line("QV_TEST_PROGRAM_DESCRIPTORS", line);
}

static pid_t first_process;

/* Only the first process's own children: those the program runs in. */
static void on_fork_in_child(void) {
  if (getppid() == first_process) note_descriptors();
}

__attribute__((constructor)) static void on_load(void) {
  if (strcmp(program_invocation_short_name, "quorvane") == 0) {
    first_process = getpid();
    note_descriptors();
    pthread_atfork(NULL, NULL, on_fork_in_child);
    return;
  }
  if (strcmp(program_invocation_short_name, "WebKitWebProcess") != 0) return;
  const char* marker = getenv("QV_TEST_WEB_PROCESS_KILL_MARKER");
  const int dies = marker && access(marker, F_OK) == 0;
  /* The engine's sandbox describes itself in this file. */
  const int sandboxed = access("/.flatpak-info", F_OK) == 0;
  char line[64];
  snprintf(line, sizeof line, "%s %s\n", sandboxed ? "sandboxed" : "plain",
           dies ? "dies" : "lives");
  append_line("QV_TEST_WEB_PROCESS_LOG", line);
  if (!dies) return;
  if (getenv("QV_TEST_WEB_PROCESS_KILL_ONCE")) unlink(marker);
  _exit(1);
}
