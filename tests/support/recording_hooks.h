// SPDX-License-Identifier: MIT
// Walk hooks for tests: record what a walk told, in order, as text.
#pragma once

#include "folder_walk.h"

#include <functional>
#include <string>
#include <vector>

// "pump" for each entry, the window's hit line (number, tab, path, line feed) for each hit;
// decisions are kept apart, in order.
class RecordingHooks : public WalkHooks {
public:
    static constexpr const char* pump = "pump";

    bool keep_going(const WalkProgress&) override
    {
        events.push_back(pump);
        if (on_pump)
            on_pump();
        return true;
    }
    void on_hit(const Hit& hit) override
    {
        events.push_back(std::to_string(hit.number) + "\t" + hit.path + "\n");
    }
    void on_decision(const Decision& decision) override { decisions.push_back(decision.kind); }

    std::vector<std::string> events;
    std::vector<DecisionKind> decisions;
    std::function<void()> on_pump;
};

// Keeps the signature label of the last signature decision ("" for none, "open failed"
// when the file would not open).
class SignatureLabel : public DecisionObserver {
public:
    void on_decision(const Decision& decision) override
    {
        if (decision.kind == DecisionKind::signature_test)
            label = decision.signature ? decision.signature->debug_label : "";
        else if (decision.kind == DecisionKind::signature_unreadable)
            label = "open failed";
    }
    std::string label;
};
