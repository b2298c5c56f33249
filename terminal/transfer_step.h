#pragma once

// A protocol role driven by the transfer core: start() once, then onInput() whenever received bytes
// are waiting and onTimeout() when the role's timer runs out. A role ends the run with
// TransferCore::finish(); after that it gets no more calls.
class TransferStep
{
public:
    virtual ~TransferStep() = default;
    virtual void start() = 0;
    virtual void onInput() = 0;
    virtual void onTimeout() = 0;
};
