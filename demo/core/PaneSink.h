// Where the demo's messages go: the output pane, or what stands in front of it.
#pragma once

#include <string>

class PaneSink
{
public:
    virtual ~PaneSink() = default;

    // Adds `text` at the pane's end as one piece. Which threads may call it is each sink's own
    // promise.
    virtual void Append(const std::string &text) = 0;
};
