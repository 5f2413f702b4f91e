// The workflow guide: the one text that tells an AI client, in order, how to connect, inspect,
// draft, apply and return to an earlier Read safely. get_workflow_guide answers with it.
#pragma once

#include <string_view>

namespace tessaloom::agent::AgentToolCatalog {

// The guide: a title line, an empty line, five numbered paragraphs and the layout-only stop
// rule between paragraphs 3 and 4, separated by single line feeds, no line feed at the end.
// The same text on every call.
std::string_view workflowGuide();

}  // namespace tessaloom::agent::AgentToolCatalog
