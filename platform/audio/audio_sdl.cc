#include "platform/audio/audio_sdl.h"

#include <SDL.h>
#include <dlfcn.h>
#include <poll.h>

#include <algorithm>
#include <chrono>
#include <span>
#include <system_error>

namespace foliator {

namespace {

// SDL and its drivers must not write to the terminal behind the screen.
void discard_log(void*, int, SDL_LogPriority, const char*) {}

// ALSA, which SDL loads at run time, reports through a handler of its own
// that writes to standard error. When SDL has loaded it, give it one that
// writes nothing.
using AlsaErrorHandler = void (*)(const char*, int, const char*, int, const char*, ...);
void discard_alsa_error(const char*, int, const char*, int, const char*, ...) {}

void quieten_alsa() {
    void* alsa = dlopen("libasound.so.2", RTLD_LAZY | RTLD_NOLOAD);
    if (alsa == nullptr) return;
    if (auto set_handler =
            reinterpret_cast<int (*)(AlsaErrorHandler)>(dlsym(alsa, "snd_lib_error_set_handler")))
        set_handler(discard_alsa_error);
    dlclose(alsa);
}

using Clock = std::chrono::steady_clock;

// One attempt to open the device, shared by the program and the thread that
// makes it. The thread owns the attempt as long as it runs: the program may
// give up on it and go on without it.
struct DeviceOpening {
    std::mutex mutex;
    WakeEvent done; // raised once `finished` is set
    bool finished = false;
    bool abandoned = false;
    SDL_AudioDeviceID device = 0;
    SDL_AudioSpec obtained{};
};

// A sound server that accepts the connection and never answers holds this up
// for as long as the library waits (about half a minute), so it runs on a
// thread of its own. A device that opens after the program gave up is closed
// here again; the program never calls SDL after giving up.
void open_on_thread(DeviceOpening& opening, SDL_AudioSpec wanted) {
    SDL_AudioDeviceID device = 0;
    SDL_AudioSpec obtained{};
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) == 0) {
        quieten_alsa();
        // SDL converts the format and the channels; the rate the device
        // prefers is taken as it is, the wave adapts to it. The device
        // starts paused: no callback runs before the program takes it.
        device =
            SDL_OpenAudioDevice(nullptr, 0, &wanted, &obtained,
                                SDL_AUDIO_ALLOW_FREQUENCY_CHANGE | SDL_AUDIO_ALLOW_SAMPLES_CHANGE);
        if (device != 0 && obtained.freq <= 0) {
            SDL_CloseAudioDevice(device);
            device = 0;
        }
        if (device == 0) SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }
    std::lock_guard lock(opening.mutex);
    if (opening.abandoned) {
        if (device != 0) {
            SDL_CloseAudioDevice(device);
            SDL_QuitSubSystem(SDL_INIT_AUDIO);
        }
        return;
    }
    opening.device = device;
    opening.obtained = obtained;
    opening.finished = true;
    opening.done.raise();
}

} // namespace

std::unique_ptr<AudioOut> make_audio_out(HostWait waits) {
    return std::make_unique<SdlAudioOut>(waits);
}

void SdlAudioOut::start(PlaybackSteps& steps) {
    std::unique_lock lock(mutex_);
    steps_ = &steps;
    if (device_ == 0 && !no_device_) no_device_ = !open_device();
    if (no_device_) {
        lock.unlock();
        silent_.start(steps);
        return;
    }
    idle_buffers_ = 0;
    wave_->request_start();
}

void SdlAudioOut::stop() {
    std::unique_lock lock(mutex_);
    if (device_ != 0) {
        wave_->request_stop();
        return;
    }
    lock.unlock();
    silent_.stop();
}

void SdlAudioOut::close() {
    {
        std::lock_guard lock(mutex_);
        quitting_ = true;
        watch_.notify_all();
    }
    if (watcher_.joinable()) watcher_.join();
    std::lock_guard lock(mutex_);
    close_device();
    silent_.close();
    quitting_ = false;
    no_device_ = false;
}

bool SdlAudioOut::device_open() const {
    std::lock_guard lock(mutex_);
    return device_ != 0;
}

std::uint32_t SdlAudioOut::sample_rate() const {
    std::lock_guard lock(mutex_);
    return rate_;
}

void SdlAudioOut::watch_idle() {
    std::unique_lock lock(mutex_);
    while (!quitting_) {
        if (device_ == 0) {
            watch_.wait(lock);
            continue;
        }
        watch_.wait_for(lock, std::chrono::milliseconds(idle_ms / 4));
        // A start resets the count under the lock, so a start that the
        // callback has not seen yet keeps the device.
        const std::uint64_t idle_samples = std::uint64_t{idle_buffers_} * buffer_samples_;
        if (device_ != 0 && idle_samples * 1000 >= std::uint64_t{idle_ms} * rate_) close_device();
    }
}

void SdlAudioOut::close_device() {
    if (device_ == 0) return;
    // Waits for a callback under way; none runs after it.
    SDL_CloseAudioDevice(device_);
    device_ = 0;
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    wave_.reset();
}

bool SdlAudioOut::open_device() {
    // An attempt that never came back may still be inside SDL.
    if (open_abandoned_) return false;
    SDL_LogSetOutputFunction(discard_log, nullptr);
    // The audio subsystem brings up SDL's events, which would otherwise take
    // over SIGINT and SIGTERM from the program's own handlers.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SDL_SetHint(SDL_HINT_AUDIO_DEVICE_APP_NAME, "FOLIATOR");

    SDL_AudioSpec wanted{};
    wanted.freq = wanted_rate;
    wanted.format = AUDIO_S16SYS;
    wanted.channels = 1;
    wanted.samples = wanted_samples;
    wanted.callback = fill;
    wanted.userdata = this;
    auto opening = std::make_shared<DeviceOpening>();
    // An SDL thread, since SDL keeps error texts per thread and frees them
    // only for threads of its own.
    struct Task {
        std::shared_ptr<DeviceOpening> opening;
        SDL_AudioSpec wanted;
    };
    auto task = std::make_unique<Task>(Task{opening, wanted});
    SDL_Thread* thread = SDL_CreateThread(
        [](void* data) {
            std::unique_ptr<Task> task(static_cast<Task*>(data));
            open_on_thread(*task->opening, task->wanted);
            return 0;
        },
        "foliator-audio-open", task.get());
    if (thread == nullptr) return false;
    task.release();
    SDL_DetachThread(thread);
    // The wait keeps the screen current and ends early on an ending signal.
    const auto deadline = Clock::now() + std::chrono::milliseconds(open_deadline_ms);
    for (;;) {
        {
            std::lock_guard lock(opening->mutex);
            if (opening->finished) break;
        }
        if (waits_.wait(opening->done.fd(), POLLIN, deadline) != HostWait::Outcome::ready) break;
        opening->done.drain();
    }
    std::unique_lock wait(opening->mutex);
    if (!opening->finished) {
        opening->abandoned = true;
        open_abandoned_ = true;
        return false;
    }
    if (opening->device == 0) return false;
    rate_ = static_cast<std::uint32_t>(opening->obtained.freq);
    buffer_samples_ = opening->obtained.samples;
    wave_ = std::make_unique<ToneWave>(rate_);
    device_ = opening->device;
    wait.unlock();
    if (!watcher_.joinable()) {
        try {
            watcher_ = std::thread([this] { watch_idle(); });
        } catch (const std::system_error&) {
            // Nothing would give an idle device back; the silent clock serves.
            close_device();
            return false;
        }
    }
    SDL_PauseAudioDevice(device_, 0);
    watch_.notify_all();
    return true;
}

void SdlAudioOut::fill(void* self, std::uint8_t* stream, int length) {
    auto& out = *static_cast<SdlAudioOut*>(self);
    std::span samples(reinterpret_cast<std::int16_t*>(stream),
                      static_cast<std::size_t>(length) / sizeof(std::int16_t));
    PlaybackSteps* steps = out.steps_;
    if (steps == nullptr || !out.wave_) {
        std::fill(samples.begin(), samples.end(), 0);
        return;
    }
    out.wave_->render(samples, *steps);
    if (out.wave_->idle())
        ++out.idle_buffers_;
    else
        out.idle_buffers_ = 0;
}

} // namespace foliator
