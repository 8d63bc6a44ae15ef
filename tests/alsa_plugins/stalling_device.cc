// An ALSA playback device for the tests that takes the first `frames`
// frames written to it at once, as the null device does, and then no more:
// a sound server that stops taking samples. Loaded by ALSA from the test's
// .asoundrc (pcm_type.foliator_stall { lib "..." }).
#include <alsa/asoundlib.h>
#include <alsa/pcm_external.h>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace {

// One per open PCM: the open function below allocates it, io.private_data leads the callbacks back
// to it, and close_device frees it.
struct StallingDevice {
    snd_pcm_ioplug_t io{};
    // The write end stays open too, since closing it would raise POLLHUP on the read end and wake
    // the polls.
    int never_ready[2] = {-1, -1}; // a pipe nobody writes: polls never end early
    snd_pcm_uframes_t limit = 0;
    snd_pcm_uframes_t taken = 0;
};

// Starting and stopping need no work, because the position follows from what was written and not
// from a clock.
int start(snd_pcm_ioplug_t*) { return 0; }
int stop(snd_pcm_ioplug_t*) { return 0; }

// The play position is the count of frames written, capped at the limit and wrapped to the buffer.
// With a limit of 4800 and a buffer of 4096, 4500 written gives 404, and 4800 or more gives 704
// from then on. The position then stands still, so the buffer fills and no more room appears.
snd_pcm_sframes_t pointer(snd_pcm_ioplug_t* io) {
    auto* device = static_cast<StallingDevice*>(io->private_data);
    snd_pcm_uframes_t written = io->appl_ptr;
    device->taken = written < device->limit ? written : device->limit;
    return static_cast<snd_pcm_sframes_t>(device->taken % io->buffer_size);
}

// Every frame offered is accepted and its samples dropped; the stall comes from pointer() alone.
snd_pcm_sframes_t transfer(snd_pcm_ioplug_t*, const snd_pcm_channel_area_t*, snd_pcm_uframes_t,
                           snd_pcm_uframes_t size) {
    return static_cast<snd_pcm_sframes_t>(size);
}

int close_device(snd_pcm_ioplug_t* io) {
    auto* device = static_cast<StallingDevice*>(io->private_data);
    close(device->never_ready[0]);
    close(device->never_ready[1]);
    delete device;
    return 0;
}

const snd_pcm_ioplug_callback_t callbacks = [] {
    snd_pcm_ioplug_callback_t c{};
    c.start = start;
    c.stop = stop;
    c.pointer = pointer;
    c.transfer = transfer;
    c.close = close_device;
    return c;
}();

} // namespace

extern "C" {

SND_PCM_PLUGIN_DEFINE_FUNC(foliator_stall) {
    (void)root;
    if (stream != SND_PCM_STREAM_PLAYBACK) return -EINVAL;
    // Stays 0 when the configuration has no such entry, and the device then takes nothing from the
    // start.
    long frames = 0;
    snd_config_iterator_t i, next;
    snd_config_for_each(i, next, conf) {
        snd_config_t* entry = snd_config_iterator_entry(i);
        const char* id = nullptr;
        if (snd_config_get_id(entry, &id) < 0) continue;
        if (std::strcmp(id, "frames") == 0) snd_config_get_integer(entry, &frames);
    }
    auto* device = new StallingDevice;
    device->limit = static_cast<snd_pcm_uframes_t>(frames);
    if (pipe2(device->never_ready, O_CLOEXEC) != 0) {
        delete device;
        return -errno;
    }
    device->io.version = SND_PCM_IOPLUG_VERSION;
    device->io.name = "stalling test device";
    device->io.callback = &callbacks;
    device->io.private_data = device;
    device->io.poll_fd = device->never_ready[0];
    device->io.poll_events = POLLIN;
    int err = snd_pcm_ioplug_create(&device->io, name, stream, mode);
    if (err < 0) {
        // No PCM exists yet to call close_device, so the pipe and the device are released by hand.
        close(device->never_ready[0]);
        close(device->never_ready[1]);
        delete device;
        return err;
    }
    // One fixed format, 16-bit mono at 48 kHz, ties the limit to a time: 4800 frames are a tenth
    // of a second.
    static const unsigned access[] = {SND_PCM_ACCESS_RW_INTERLEAVED};
    static const unsigned formats[] = {SND_PCM_FORMAT_S16_LE};
    if ((err = snd_pcm_ioplug_set_param_list(&device->io, SND_PCM_IOPLUG_HW_ACCESS, 1, access)) <
            0 ||
        (err = snd_pcm_ioplug_set_param_list(&device->io, SND_PCM_IOPLUG_HW_FORMAT, 1, formats)) <
            0 ||
        (err = snd_pcm_ioplug_set_param_minmax(&device->io, SND_PCM_IOPLUG_HW_CHANNELS, 1, 1)) <
            0 ||
        (err = snd_pcm_ioplug_set_param_minmax(&device->io, SND_PCM_IOPLUG_HW_RATE, 48'000,
                                               48'000)) < 0 ||
        (err = snd_pcm_ioplug_set_param_minmax(&device->io, SND_PCM_IOPLUG_HW_PERIOD_BYTES, 256,
                                               65'536)) < 0 ||
        (err = snd_pcm_ioplug_set_param_minmax(&device->io, SND_PCM_IOPLUG_HW_PERIODS, 2, 64)) <
            0) {
        // This closes the PCM, which runs close_device; releasing the device here as well would
        // free it twice.
        snd_pcm_ioplug_delete(&device->io);
        return err;
    }
    *pcmp = device->io.pcm;
    return 0;
}

// Exports the version symbol that ALSA looks for when it loads the library.
SND_PCM_PLUGIN_SYMBOL(foliator_stall)

} // extern "C"
