#include "app/settings/app_modes.h"

namespace tolvaris {

QString processor_name(ProcessorMode mode) {
    switch (mode) {
    case ProcessorMode::cardmirror:
        return QStringLiteral("cardmirror");
    case ProcessorMode::both:
        return QStringLiteral("both");
    case ProcessorMode::word:
        break;
    }
    return QStringLiteral("word");
}

QString processor_label(ProcessorMode mode) {
    switch (mode) {
    case ProcessorMode::cardmirror:
        return QStringLiteral("CardMirror");
    case ProcessorMode::both:
        return QStringLiteral("Both");
    case ProcessorMode::word:
        break;
    }
    return QStringLiteral("Word");
}

std::optional<ProcessorMode> processor_from_name(const QString& name) {
    for (ProcessorMode mode : {ProcessorMode::word, ProcessorMode::cardmirror, ProcessorMode::both})
        if (name == processor_name(mode))
            return mode;
    return std::nullopt;
}

ProcessorMode processor_from_label(const QString& label) {
    if (label == QLatin1String("CardMirror"))
        return ProcessorMode::cardmirror;
    if (label == QLatin1String("Both"))
        return ProcessorMode::both;
    return ProcessorMode::word;
}

QString find_scope_label(FindScope scope) {
    switch (scope) {
    case FindScope::all:
        return QStringLiteral("All");
    case FindScope::blocks:
        return QStringLiteral("Blocks");
    case FindScope::cards:
        break;
    }
    return QStringLiteral("Cards");
}

FindScope find_scope_from_label(const QString& label) {
    if (label == QLatin1String("All"))
        return FindScope::all;
    if (label == QLatin1String("Blocks"))
        return FindScope::blocks;
    return FindScope::cards;
}

QString sort_mode_label(SortMode mode) {
    switch (mode) {
    case SortMode::Frequency:
        return QStringLiteral("Freq");
    case SortMode::Date:
        return QStringLiteral("Date");
    case SortMode::Relevance:
        break;
    }
    return QStringLiteral("Relv");
}

} // namespace tolvaris
