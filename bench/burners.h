#pragma once
// The machine's other work for a benchmark: `perCore` spinning processes for each core the
// benchmark may run on (its affinity, e.g. taskset), at the ordinary priority whatever the
// benchmark's own. Separate processes named "burner", so their time is never counted as the
// measured program's and a profile tells them apart; ended by their ids when the object goes.
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <vector>

class Burners {
public:
    explicit Burners(int perCore)
    {
        cpu_set_t set;
        CPU_ZERO(&set);
        const long cores = sched_getaffinity(0, sizeof(set), &set) == 0 ? CPU_COUNT(&set) : sysconf(_SC_NPROCESSORS_ONLN);
        for (long i = 0; i < perCore * cores; ++i) {
            const pid_t pid = fork();
            if (pid == 0) {
                setpriority(PRIO_PROCESS, 0, 0);
                prctl(PR_SET_NAME, "burner");
                volatile unsigned long x = 0;
                for (;;) x = x + 1;
            }
            if (pid > 0) pids_.push_back(pid);
        }
    }
    ~Burners()
    {
        for (pid_t pid : pids_) kill(pid, SIGKILL);
        for (pid_t pid : pids_) waitpid(pid, nullptr, 0);
    }
    Burners(const Burners&) = delete;
    Burners& operator=(const Burners&) = delete;

private:
    std::vector<pid_t> pids_;
};
