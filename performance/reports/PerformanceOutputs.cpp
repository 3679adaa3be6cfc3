#include "performance/reports/PerformanceOutputs.h"

#include "performance/EventContract.h"
#include "performance/OutputFile.h"
#include "performance/midi/MidiFileWriter.h"
#include "performance/reports/PlanReport.h"
#include "performance/reports/ReportValues.h"

#include <algorithm>
#include <locale>
#include <ostream>
#include <stdexcept>
#include <string>
#include <type_traits>

namespace quellmarks::live
{
namespace
{
constexpr const char* caseName = "offline";

constexpr const char* diagnosticsHeader =
    "id,basisVelocity,velocity,velocityReason,commonUs,instrumentUs,requestedOffset,appliedOffset,spanStart,"
    "spanEnd,spanStartReason,spanEndReason,boundaryConstraint,localDivisor,landingAnchor,repetitionAnchor,"
    "timingReason,onErrorNumerator,offErrorNumerator";

constexpr const char* performanceHeader =
    "id,instrument,articulation,role,nominal,onset,duration,velocity,section,phrase,group,bar,optionalHat";

constexpr const char* expectedHeader = "tick,type,channel,pitch,velocity";

constexpr int drumChannel = 10;

/** The stream of a CSV report, in the classic locale: a global locale of the host must not
    group the digits. */
std::ostream& csvStream (OutputFile& file)
{
    file.stream().imbue (std::locale::classic());
    return file.stream();
}

/** 8-bit codes as numbers, never as characters; flags as 0 or 1. */
template <typename T> void writeField (std::ostream& out, const T& value)
{
    if constexpr (std::is_same_v<T, bool>)
        out << (value ? 1 : 0);
    else if constexpr (std::is_same_v<T, uint8_t>)
        out << static_cast<unsigned> (value);
    else
        out << value;
}

/** The fields separated by commas, then one line feed. The texts written hold no comma,
    quote or line break, so nothing is quoted. */
template <typename First, typename... Rest> void writeRow (std::ostream& out, const First& first, const Rest&... rest)
{
    writeField (out, first);
    ((out << ',', writeField (out, rest)), ...);
    out << '\n';
}

void writeJsonText (OutputFile& file, const std::string& text)
{
    file.stream().write (text.data(), static_cast<std::streamsize> (text.size()));
}

/** The first error of the event, or null. The list is ascending by id, so the first not
    below the id is the first that could equal it. */
const QuantizationError* quantizationErrorOf (const std::vector<QuantizationError>& errors, uint64_t id)
{
    const auto found = std::lower_bound (errors.begin(), errors.end(), id,
                                         [] (const QuantizationError& e, uint64_t value) { return e.id < value; });
    return found != errors.end() && found->id == id ? &*found : nullptr;
}

void writeDiagnosticsRow (std::ostream& out, const ExpressionRow& r, const QuantizationError& error)
{
    writeRow (out, r.id, r.basisVelocity, r.velocity, r.velocityReason, r.commonUs, r.instrumentUs, r.requestedOffset,
              r.appliedOffset, r.spanStart, r.spanEnd, r.spanStartReason, r.spanEndReason, r.boundaryConstraint,
              r.localDivisor, r.landingAnchor, r.repetitionAnchor, r.timingReason, error.onErrorNumerator,
              error.offErrorNumerator);
}

/** The expressed events are the basis events in the same order, so row i is owned by the
    basis's owner row i; a basis short of rows is refused before it is read. */
void writePerformanceRows (std::ostream& out, const ExpressionResult& expression)
{
    out << performanceHeader << '\n';

    const auto& events = expression.expressed.events;
    const auto& owners = expression.basis.owners;
    for (size_t i = 0; i < events.size(); ++i)
    {
        if (i >= owners.size())
            throw std::invalid_argument ("performance event owner row missing");

        const auto& e = events[i];
        const auto& o = owners[i];
        writeRow (out, e.id, e.instrument, e.articulation, e.role, e.nominal, e.onset, e.duration, e.velocity,
                  o.section, o.phrase, o.group, o.bar, o.optionalHat);
    }
}

void writeExpectedRows (std::ostream& out, const RenderedMidi& rendered)
{
    out << expectedHeader << '\n';

    for (const auto& n : rendered.notes)
    {
        const auto on = n.on != 0;
        writeRow (out, n.tick, on ? "on" : "off", drumChannel, n.pitch, on ? n.velocity : uint8_t{0});
    }
    writeRow (out, rendered.endTick, "end", 0, 0, 0);
}
} // namespace

void writeExpressionBundle (const std::filesystem::path& stem, const TransitionPlan& transitionPlan,
                            const ExpressionResult& expression)
{
    // Opened before the tree is built: a refusal while building leaves the file empty.
    OutputFile plan (reportPath (stem, ".plan.json"));
    writeJsonText (plan, jsonDocumentText (buildExpressionJson (caseName, transitionPlan, expression)));

    OutputFile diagnostics (reportPath (stem, ".diagnostics.csv"));
    auto& out = csvStream (diagnostics);
    out << diagnosticsHeader << '\n';

    const auto rendered = buildMidiFile (expression.expressed, contractOptions);
    for (const auto& row : expression.rows)
    {
        const auto* error = quantizationErrorOf (rendered.quantizationErrors, row.id);
        if (error == nullptr)
            throw std::runtime_error ("quantization diagnostic keyed by stable ID");
        writeDiagnosticsRow (out, row, *error);
    }

    const auto planWritten = plan.finish();
    const auto diagnosticsWritten = diagnostics.finish();
    throwUnlessWritten (planWritten && diagnosticsWritten, "expression bundle written");
}

void writePerformanceOutputs (const OfflinePerformance& performance, const std::filesystem::path& midiPath)
{
    const auto stem = outputStem (midiPath);
    if (const auto folder = stem.parent_path(); !folder.empty())
        std::filesystem::create_directories (folder);

    const auto rendered = writeMidiFile (performance.expression.expressed, midiPath, contractOptions);
    writeExpressionBundle (stem, performance.transitionPlan, performance.expression);

    // The complete tree is built before the file is opened again: a refusal keeps the first pass.
    const auto planText = jsonDocumentText (buildPlanJson (caseName, performance));
    OutputFile plan (reportPath (stem, ".plan.json"));
    writeJsonText (plan, planText);

    OutputFile performanceReport (reportPath (stem, ".performance.csv"));
    writePerformanceRows (csvStream (performanceReport), performance.expression);

    OutputFile expected (reportPath (stem, ".expected.csv"));
    writeExpectedRows (csvStream (expected), rendered);

    const auto planWritten = plan.finish();
    const auto performanceWritten = performanceReport.finish();
    const auto expectedWritten = expected.finish();
    throwUnlessWritten (planWritten && performanceWritten && expectedWritten, "Cannot write performance reports");
}

} // namespace quellmarks::live
