// One message from a page's host channel, from text to decision. The channel sends
// {"page": <the calling document's address>, "call": <the page's call, as the page wrote it>};
// a call is an object with a string "cmd" and, when present, an object "args". Anything else
// is "malformed command call". A well-formed call then runs only when the engine's view of
// the caller (its window and the address the window shows) permits the command.
#pragma once

#include <functional>
#include <string_view>
#include <vector>

#include "commands/dispatcher.h"
#include "core/config.h"

namespace qv {

// Runs a checked call and answers it; returns false when the name is not a command of the host.
using CommandRunner = std::function<bool(const CommandCall& call, Reply reply)>;

// Every message gets an answer: a rejection with a text, or whatever `run` answers. Nothing
// thrown while parsing, checking or running leaves this function: it becomes a rejection.
void handle_page_message(std::string_view message, const platform::PageCaller& caller,
                         const std::vector<Grant>& grants, const CommandRunner& run, Reply reply);

}  // namespace qv
