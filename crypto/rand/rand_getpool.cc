// The interactive collection: the timing of keystrokes typed at the
// terminal, for an installer that finds no seed.
#include <openssl/crypto.h>
#include <sys/time.h>
#include <termios.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/debug/debug.h"
#include "crypto/rand/fwrand.h"
#include "crypto/rand/rand_store.h"

namespace {
constexpr int wanted_keys = 40;
constexpr int min_distinct = 6;
// At 64 ticks a second, 12 ticks is 187.5 ms. A key read sooner than that after the previous key
// read is refused.
constexpr long min_interval = 12; // ticks of 1/64 second
// A key is refused when its interval is within 3 ticks of the last accepted interval, so a steady
// rhythm does not count. For example, an interval of 20 after an accepted 22 differs by 2 and is
// refused.
constexpr long min_interval_change = 3;

// This is one accepted keystroke: the key, the ticks since the previous key read, and the
// microsecond part of the clock at the read. The array is handed to the seed as raw bytes, so the
// assert checks that there is no padding: 40 records give 480 bytes.
struct keystroke {
    uint32_t key;
    uint32_t interval;
    uint32_t usec;
};
static_assert(sizeof(keystroke) == 12);

const char instructions[] = "You are now asked to perform a short random keystroke session.\n"
                            "The random data collected in this session will be used in\n"
                            "various cryptographic operations.\n\n"
                            "Please enter random text containing at least six different\n"
                            "characters. You will see the '*' symbol after keystrokes that\n"
                            "are too fast or too similar to preceding keystrokes. These\n"
                            "keystrokes will be ignored.\n\n"
                            "Please keep typing until you hear the beep and the bar is full.\n\n";
} // namespace

// Ticks are 1/64 second since the epoch, 15625 µs each. For example, 10 s and 500000 µs give 640 +
// 32 = 672.
static long ticks_now(uint32_t *usec)
{
    struct timeval tv;
    gettimeofday(&tv, nullptr);
    *usec = static_cast<uint32_t>(tv.tv_usec);
    return static_cast<long>(tv.tv_sec) * 64 + tv.tv_usec / 15625;
}

static void draw_bar(int accepted)
{
    // Multiplying by 21 rather than 20 fills the bar one key early: 20 accepted gives 10 dots, 39
    // gives 20, and 40 would give 21, hence the cap.
    int dots = accepted * 21 / wanted_keys;
    if (dots > 20)
        dots = 20;
    // The dots are padded with spaces to a fixed width of 20, and the leading \r redraws the bar
    // in place.
    fprintf(stderr, "\r    [%.*s%*s]  ", dots, "....................", 20 - dots, "");
    fflush(stderr);
}

// Whether key was accepted before, and how many distinct keys were.
static bool seen_before(const keystroke *records, int count, unsigned char key, int *distinct)
{
    // This is a quadratic scan over the accepted records. A key counts as distinct only at its
    // first index.
    bool seen = false;
    *distinct = 0;
    for (int i = 0; i < count; ++i) {
        bool first = true;
        for (int j = 0; j < i; ++j)
            if (records[j].key == records[i].key)
                first = false;
        if (first)
            ++*distinct;
        if (records[i].key == key)
            seen = true;
    }
    return seen;
}

// Reads keys until enough were accepted; false when the input ends first.
// A terminal in non-canonical mode without a minimum count answers "no key
// yet" with 0, so it is polled.
static bool collect_keys(keystroke *records, bool terminal)
{
    int accepted = 0;
    int before_last = -1, last = -1;
    // With last_tick at 0, the first interval is the whole clock in ticks, so the first key always
    // passes the speed rule. The -1000 keeps that key clear of the rhythm rule.
    long last_tick = 0, last_interval = -1000;
    while (accepted < wanted_keys) {
        unsigned char key;
        ssize_t n = read(STDIN_FILENO, &key, 1);
        if (n == 0 && terminal) {
            usleep(10 * 1000);
            continue;
        }
        if (n != 1)
            return false;
        uint32_t usec;
        long tick = ticks_now(&usec);
        long interval = tick - last_tick;
        int distinct;
        bool repeated = seen_before(records, accepted, key, &distinct);
        // The triple-repeat test compares against the last two keys read, refused or not. The
        // distinct-key rule applies only once more than 20 keys have been accepted.
        bool refused = (key == last && key == before_last) || interval < min_interval ||
                       labs(interval - last_interval) <= min_interval_change ||
                       (accepted > wanted_keys / 2 && repeated && distinct < min_distinct);
        // These are updated for refused keys too. So the next interval is measured from the last
        // key read, not the last accepted one, and holding a key down keeps restarting the timer.
        before_last = last;
        last = key;
        last_tick = tick;
        if (refused) {
            fputc('*', stderr);
            continue;
        }
        // Only accepted intervals become the reference for the rhythm rule.
        last_interval = interval;
        records[accepted++] = {key, static_cast<uint32_t>(interval), usec};
        fputc(' ', stderr);
        draw_bar(accepted);
    }
    return true;
}

int hvrand_getpool()
{
    // This returns 0 without prompting only when the registry's seeded mark is unset and
    // dev_urandom_poll() gives 0.
    if (!hvprng_is_initialized() && dev_urandom_poll() == 0)
        return 0;
    auto *records = static_cast<keystroke *>(calloc(wanted_keys, sizeof(keystroke)));
    if (!records)
        error(1, 0, "fwrand_getpool: a calloc() call of %d * %d bytes failed", wanted_keys,
              static_cast<int>(sizeof(keystroke)));
    fputs(instructions, stderr);
    struct termios saved;
    // A stdin that is not a terminal is read unchanged. Its end makes the collection fail.
    bool terminal = isatty(STDIN_FILENO) && tcgetattr(STDIN_FILENO, &saved) == 0;
    if (terminal) {
        struct termios raw = saved;
        // Turning off line buffering and echo delivers each key as typed, without showing it. VMIN
        // and VTIME of 0 make read return 0 at once when no key is waiting, which collect_keys
        // polls.
        raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO | ECHOE | ECHOK | ECHONL));
        raw.c_cc[VMIN] = 0;
        raw.c_cc[VTIME] = 0;
        tcsetattr(STDIN_FILENO, TCSANOW, &raw);
    }
    bool complete = collect_keys(records, terminal);
    if (complete) {
        fputs("\a\n\nThank you.\n", stderr);
        sleep(3);
    }
    // The saved settings are restored whether or not the session completed.
    if (terminal)
        tcsetattr(STDIN_FILENO, TCSANOW, &saved);
    int rc = -1;
    if (complete) {
        // fwrand_write_seed XORs the old stored seed's digest into the records in place and stores
        // them in the current mode; the registry mark is then set. rc stays -1 when the input
        // ended early or either step failed.
        if (fwrand_write_seed(reinterpret_cast<unsigned char *>(records), wanted_keys * sizeof(keystroke),
                              0) == 0 &&
            hvprng_set_initialized() == 0)
            rc = 0;
        else
            error(0, 0, "Failed to write seed to the registry.");
    }
    // The records' own release: a block of the heap, freed next.
    OPENSSL_cleanse(records, wanted_keys * sizeof(keystroke));
    free(records);
    return rc;
}
