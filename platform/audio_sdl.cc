#include "platform/audio_sdl.h"

#include <SDL.h>
#include <dlfcn.h>

#include <algorithm>
#include <chrono>
#include <span>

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

} // namespace

std::unique_ptr<AudioOut> make_audio_out() { return std::make_unique<SdlAudioOut>(); }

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
    SDL_LogSetOutputFunction(discard_log, nullptr);
    // The audio subsystem brings up SDL's events, which would otherwise take
    // over SIGINT and SIGTERM from the program's own handlers.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SDL_SetHint(SDL_HINT_AUDIO_DEVICE_APP_NAME, "FOLIATOR");
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return false;
    quieten_alsa();

    SDL_AudioSpec wanted{};
    wanted.freq = wanted_rate;
    wanted.format = AUDIO_S16SYS;
    wanted.channels = 1;
    wanted.samples = wanted_samples;
    wanted.callback = fill;
    wanted.userdata = this;
    SDL_AudioSpec obtained{};
    // SDL converts the format and the channels; the rate the device prefers
    // is taken as it is, the wave adapts to it.
    const SDL_AudioDeviceID device =
        SDL_OpenAudioDevice(nullptr, 0, &wanted, &obtained,
                            SDL_AUDIO_ALLOW_FREQUENCY_CHANGE | SDL_AUDIO_ALLOW_SAMPLES_CHANGE);
    if (device == 0 || obtained.freq <= 0) {
        if (device != 0) SDL_CloseAudioDevice(device);
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return false;
    }
    // The device starts paused: no callback runs before the wave exists.
    rate_ = static_cast<std::uint32_t>(obtained.freq);
    buffer_samples_ = obtained.samples;
    wave_ = std::make_unique<ToneWave>(rate_);
    device_ = device;
    SDL_PauseAudioDevice(device_, 0);
    if (!watcher_.joinable()) watcher_ = std::thread([this] { watch_idle(); });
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
