#include "platform/audio_sdl.h"

#include <SDL.h>
#include <dlfcn.h>

#include <algorithm>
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
    steps_ = &steps;
    if (!tried_) {
        tried_ = true;
        open_device();
    }
    if (device_open())
        wave_->request_start();
    else
        silent_.start(steps);
}

void SdlAudioOut::stop() {
    if (device_open())
        wave_->request_stop();
    else
        silent_.stop();
}

void SdlAudioOut::close() {
    if (device_open()) {
        // Waits for a callback under way; none runs after it.
        SDL_CloseAudioDevice(device_);
        device_ = 0;
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }
    wave_.reset();
    silent_.close();
    tried_ = false;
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
    wave_ = std::make_unique<ToneWave>(rate_);
    device_ = device;
    SDL_PauseAudioDevice(device_, 0);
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
}

} // namespace foliator
