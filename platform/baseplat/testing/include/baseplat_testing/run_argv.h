// Runs a program with an argument vector (no shell), feeding its standard input and collecting
// its standard output.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstddef>
#include <string>
#include <vector>

extern char** environ;

namespace baseplat_testing {

// Runs argv[0] (looked up on PATH) with `input` on its standard input; its standard output goes
// to `output`. Returns the exit status, -1 when it could not run.
inline int RunArgv(const std::vector<std::string>& args, const std::string& input,
                   std::string* output) {
  int in_pipe[2], out_pipe[2];
  if (::pipe2(in_pipe, O_CLOEXEC) != 0) return -1;
  if (::pipe2(out_pipe, O_CLOEXEC) != 0) {
    ::close(in_pipe[0]);
    ::close(in_pipe[1]);
    return -1;
  }
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, in_pipe[0], 0);
  posix_spawn_file_actions_adddup2(&fa, out_pipe[1], 1);
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  const int rc = posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  ::close(in_pipe[0]);
  ::close(out_pipe[1]);
  if (rc != 0) {
    ::close(in_pipe[1]);
    ::close(out_pipe[0]);
    return -1;
  }
  // Feed and drain together so that neither pipe can fill up and stall the child.
  size_t written = 0;
  bool in_open = true;
  output->clear();
  for (;;) {
    if (in_open && written == input.size()) {
      ::close(in_pipe[1]);
      in_open = false;
    }
    pollfd p[2] = {{out_pipe[0], POLLIN, 0}, {in_open ? in_pipe[1] : -1, POLLOUT, 0}};
    if (::poll(p, 2, 10000) <= 0) break;
    if (p[1].revents & (POLLOUT | POLLERR)) {
      ssize_t n = ::write(in_pipe[1], input.data() + written, input.size() - written);
      if (n <= 0) {
        ::close(in_pipe[1]);
        in_open = false;
      } else {
        written += static_cast<size_t>(n);
      }
    }
    if (p[0].revents & (POLLIN | POLLHUP)) {
      char buf[4096];
      ssize_t n = ::read(out_pipe[0], buf, sizeof(buf));
      if (n <= 0) break;
      output->append(buf, static_cast<size_t>(n));
    }
  }
  if (in_open) ::close(in_pipe[1]);
  ::close(out_pipe[0]);
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The same with nothing on standard input.
inline int RunArgv(const std::vector<std::string>& args, std::string* output) {
  return RunArgv(args, std::string(), output);
}

}  // namespace baseplat_testing
