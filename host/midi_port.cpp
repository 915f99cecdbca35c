/*
 * Turns a port name given by the user into an open MIDI output port and sends whole messages to
 * it. Opening asks the MIDI systems for their ports, picks one index from the joint listing, and
 * turns that index back into a place within one system. The sink then passes each message through
 * the mute filter, when there is one, to the sender. A reason returned by the sender's send() or
 * drain() marks the port as gone for good, and from then on the sender is left alone.
 */
#include "host/midi_port.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "host/midi_systems.h"

namespace host {

namespace {

std::string lower(std::string text) {
  // The parameter is unsigned because std::tolower is undefined for the negative values a plain
  // char may hold.
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

// A port as --list-ports shows it: "0 jack midi-monitor:input".
std::string port_line(const PortListing& listing, std::size_t index) {
  const MidiPort& port = listing.ports[index];
  return std::to_string(index) + " " + api_name(port.api) + " " + port.name;
}

std::string port_lines(const PortListing& listing, const std::vector<std::size_t>& indices) {
  std::string text;
  for (const std::size_t index : indices) text += (text.empty() ? "" : ", ") + port_line(listing, index);
  return text;
}

// The ports there are, for an error that names none of them.
std::string all_ports(const PortListing& listing) {
  // match_port() returns early on an empty listing, so the text made here names at least one port.
  std::vector<std::size_t> indices(listing.ports.size());
  for (std::size_t i = 0; i < indices.size(); ++i) indices[i] = i;
  return "; the ports are " + port_lines(listing, indices);
}

// Asks ALSA, then JACK (only `only` when given), and keeps each open in
// `systems`, in the listing's order.
PortListing ask_systems(std::optional<MidiApi> only, const std::string& client_name,
                        std::vector<std::unique_ptr<MidiSystem>>& systems) {
  PortListing listing;
  for (const MidiApi api : {MidiApi::alsa, MidiApi::jack}) {
    if (only && *only != api) continue;
    // A system that did not answer is kept too, with no ports. Systems and ports are added in the
    // same order, which open_port_destination() relies on to find a port's owner by counting.
    systems.push_back(std::make_unique<MidiSystem>(api, client_name));
    listing.systems.push_back({api, systems.back()->answered()});
    for (const std::string& name : systems.back()->ports()) listing.ports.push_back({api, name});
  }
  return listing;
}

}  // namespace

const char* api_name(MidiApi api) { return api == MidiApi::alsa ? "alsa" : "jack"; }

std::vector<std::string> port_listing_lines(const PortListing& listing) {
  std::vector<std::string> lines;
  for (std::size_t i = 0; i < listing.ports.size(); ++i) lines.push_back(port_line(listing, i));
  if (!lines.empty()) return lines;
  std::string systems;
  for (const PortListing::System& system : listing.systems) {
    const bool alsa = system.api == MidiApi::alsa;
    // With neither system there, the line reads "no MIDI output ports (ALSA: no sequencer; JACK:
    // no server running)".
    systems += std::string(systems.empty() ? "" : "; ") + (alsa ? "ALSA: " : "JACK: ") +
               (system.answered ? "no ports" : alsa ? "no sequencer" : "no server running");
  }
  return {"no MIDI output ports (" + systems + ")"};
}

Result<std::size_t> match_port(const std::string& name, const PortListing& listing) {
  const auto fail = [](std::string message) { return HostError{HostError::Kind::port, std::move(message)}; };
  if (listing.ports.empty()) return fail(port_listing_lines(listing).front());
  // std::all_of is true for an empty range, so an empty name has to be kept out of the index
  // branch.
  if (!name.empty() && std::all_of(name.begin(), name.end(), [](unsigned char c) { return std::isdigit(c); })) {
    const auto first = name.find_first_not_of('0');
    const std::string digits = first == std::string::npos ? "0" : name.substr(first);
    // Leading zeros are gone by now: "007" is 7 and "000" is 0. Nine digits at most fit an
    // unsigned long, so std::stoul cannot throw. An index past the end is an error and is not
    // tried as part of a name.
    if (digits.size() <= 9 && std::stoul(digits) < listing.ports.size()) return std::stoul(digits);
    return fail("there is no MIDI output port " + name + all_ports(listing));
  }
  const std::string wanted = lower(name);
  // Whole names come first, on all systems, so that a port "synth" can be chosen although "synth
  // 2" holds its name too. Of two equal names the lower index wins.
  for (std::size_t i = 0; i < listing.ports.size(); ++i) {
    if (lower(listing.ports[i].name) == wanted) return i;
  }
  for (const PortListing::System& system : listing.systems) {
    // Counted afresh for each system: one match on ALSA settles it whatever JACK offers, several
    // on ALSA are an error even if JACK has just one, and none leaves the choice to JACK. An empty
    // name is held by every port.
    std::vector<std::size_t> holding;
    for (std::size_t i = 0; i < listing.ports.size(); ++i) {
      const MidiPort& port = listing.ports[i];
      if (port.api == system.api && lower(port.name).find(wanted) != std::string::npos) holding.push_back(i);
    }
    if (holding.size() == 1) return holding.front();
    if (holding.size() > 1) {
      return fail(name + " is part of the names of several MIDI output ports: " + port_lines(listing, holding) +
                  "; give more of the name, or the index");
    }
  }
  return fail("no MIDI output port matches " + name + all_ports(listing));
}

MidiPortSink::MidiPortSink(std::unique_ptr<PortSender> sender, std::string port_name)
    : sender_(std::move(sender)), port_name_(std::move(port_name)) {}

// The body runs before sender_ is destroyed, so the last messages can still leave while the port
// is open.
MidiPortSink::~MidiPortSink() { flush(); }

void MidiPortSink::went_away(const std::string& reason) {
  gone_ = true;
  notice("port:" + port_name_ + " went away (" + reason + "); its MIDI bytes are dropped from now on");
}

void MidiPortSink::tell_dropped() {
  // A sender may count a drop after send() has returned, as the JACK one does in its process
  // callback, so this is asked after each successful drain() as well.
  if (dropped_told_ || sender_->dropped() == 0) return;
  dropped_told_ = true;
  notice("port:" + port_name_ + " cannot carry a MIDI message of more than " +
         std::to_string(sender_->largest_message()) + " bytes; such messages are dropped");
}

void MidiPortSink::send(std::span<const std::uint8_t> message) {
  // Tested for each message, since silence() and the mute filter may send several in a row and the
  // port can go away between two of them.
  if (gone_) return;
  if (const auto reason = sender_->send(message)) {
    went_away(*reason);
  } else {
    tell_dropped();
  }
}

void MidiPortSink::take(const pc::MpuWrite&, std::span<const std::uint8_t> message) {
  // The message is empty for command-port bytes and for data bytes that complete none.
  if (message.empty() || gone_) return;
  if (MuteFilter* mutes = mute_filter()) {
    mutes->pass(message, [this](std::span<const std::uint8_t> m) { send(m); });
  } else {
    send(message);
  }
}

// No message is ever half sent here, so the filter can act at once, without waiting for the one
// under way as MidiRawSink does.
void MidiPortSink::mutes_changed(pc::Ticks, const midi::Parser&) {
  if (MuteFilter* mutes = mute_filter(); mutes && !gone_) {
    mutes->update([this](std::span<const std::uint8_t> m) { send(m); });
  }
}

void MidiPortSink::flush() {
  if (gone_) return;
  if (const auto reason = sender_->drain()) {
    went_away(*reason);
  } else {
    tell_dropped();
  }
}

void MidiPortSink::silence(const midi::Parser&) {
  // These go straight to send(), past the mute filter, so that the channels of muted parts are
  // silenced too.
  for (const auto& message : silence_messages()) send(message);
  flush();
}

PortListing list_midi_ports(std::optional<MidiApi> only) {
  // The clients live only as long as this call; the listing holds its own copies of the names.
  std::vector<std::unique_ptr<MidiSystem>> systems;
  // Only listed: our client needs no name of its own.
  return ask_systems(only, "sampler-list-" + std::to_string(getpid()), systems);
}

int print_midi_ports(std::optional<MidiApi> only) {
  for (const std::string& line : port_listing_lines(list_midi_ports(only))) std::printf("%s\n", line.c_str());
  std::fflush(stdout);
  return 0;
}

Result<std::unique_ptr<Destination>> open_port_destination(const std::string& name, std::optional<MidiApi> api,
                                                           const std::string& program, const Notify& notify) {
  const std::string client_name = program + "-" + std::to_string(getpid());
  std::vector<std::unique_ptr<MidiSystem>> systems;
  const PortListing listing = ask_systems(api, client_name, systems);
  const auto index = match_port(name, listing);
  if (!index) return HostError{index.error().kind, "port:" + name + ": " + index.error().message};
  // The chosen port's place in its own system's list.
  const MidiPort& chosen = listing.ports[*index];
  // Taking off the port counts of the systems before the chosen one leaves its place there: with 3
  // ALSA ports and 2 JACK ports, index 4 becomes 4 - 3 = 1 on JACK. Each listed port came from one
  // of `systems`, so the loop finds its owner.
  std::size_t position = *index;
  MidiSystem* system = nullptr;
  for (const auto& each : systems) {
    if (each->api() == chosen.api) {
      system = each.get();
      break;
    }
    position -= each->ports().size();
  }
  // A successful open() hands the system's client over to the sender, so the port stays open when
  // `systems` is destroyed on return.
  auto sender = system->open(position);
  if (!sender) {
    return HostError{sender.error().kind, "port:" + name + ": cannot open the " +
                                              (chosen.api == MidiApi::alsa ? "ALSA" : "JACK") + " port " + chosen.name +
                                              ": " + sender.error().message};
  }
  std::unique_ptr<Destination> sink = std::make_unique<MidiPortSink>(std::move(*sender), chosen.name);
  sink->set_notify(notify);
  return sink;
}

}  // namespace host
