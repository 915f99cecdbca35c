#pragma once
// libjack, alsa-lib and RtAudio write their complaints on standard error,
// and libjack starts a JACK server where none runs. The host's MIDI ports
// and audio outputs keep them from both before first using them; whatever
// matters reaches the user as the host's own notice.

namespace host {

// Sets JACK_NO_START_SERVER (unless it is set), gives libjack and alsa-lib
// handlers that drop their messages, and has std::cerr drop what RtAudio
// writes on it by itself (the JACK server shutting a client down). Once per
// process; safe to call again from any thread.
void keep_audio_libraries_quiet();

}  // namespace host
