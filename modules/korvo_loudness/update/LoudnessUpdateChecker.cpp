#include "update/LoudnessUpdateChecker.h"

#include "engine/Loudness.h"
#include "gui/PluginLookAndFeel.h"
#include "gui/PluginTheme.h"
#include "interfaces/LoudnessInterfaceManager.h"
#include "io/PluginHttpGet.h"
#include "io/PluginUntrustedInput.h"
#include "util/PluginProduct.h"

namespace
{
/** The window waits for a cancelled thread as long as it takes: the fetch ends within
    milliseconds of the request to stop, and a thread killed mid-transfer leaves libcurl's
    state (and its locks) behind. */
constexpr int WAIT_FOR_CANCELLED_THREAD_MS = -1;
} // namespace

LoudnessUpdateChecker::LoudnessUpdateChecker (LoudnessInterfaceManager* managerToUse)
    : LoudnessInterfaceObserver ("LoudnessUpdateChecker"),
      juce::ThreadWithProgressWindow ("Checking for updates ...", true, true, WAIT_FOR_CANCELLED_THREAD_MS),
      manager (managerToUse)
{
    if (manager != nullptr)
        manager->attachObserver (this);

    serviceOrigin = engine != nullptr ? engine->updateServiceOrigin : juce::String (getPluginProduct().updateServiceOrigin);
    setStatusMessage ("initializing ...");
}

LoudnessUpdateChecker::~LoudnessUpdateChecker()
{
    stopThread (WAIT_FOR_CANCELLED_THREAD_MS);
    if (manager != nullptr)
        manager->detachObserver (this);
}

void LoudnessUpdateChecker::start (std::function<void (LoudnessUpdateChecker&)> whenFinished)
{
    onFinished = std::move (whenFinished);
    setStatusMessage ("fetching update info ...");

    if (theme != nullptr)
    {
        auto& lookAndFeel = theme->getLookAndFeel (1);
        theme->applyLookAndFeel (getAlertWindow(), lookAndFeel, 1, lookAndFeel.changeCounter);
    }

    launchThread();
}

void LoudnessUpdateChecker::run()
{
    setState (UPDATE_CHECK_FETCHING);
    rows.clear();
    lastError.clear();
    lastErrorDetail.clear();
    setStatusMessage ("fetching update info ...");

    auto result = fetchUpdateFeed();
    auto newState = UPDATE_CHECK_IDLE;
    if (result.error.isEmpty())
    {
        rows = std::move (result.rows);
        newState = UPDATE_CHECK_DONE;
    }
    else
    {
        lastError = result.error;
        lastErrorDetail = result.detail;
    }
    setState (newState);
}

UpdateFeedResult LoudnessUpdateChecker::fetchUpdateFeed()
{
    const auto& product = getPluginProduct();

    PluginHttpGet::Request request;
    request.address = getFeedAddress (serviceOrigin);
    request.connectTimeoutMs = CONNECT_TIMEOUT_MS;
    request.maxBytes = PluginUntrustedInput::FEED.maxBytes;
    request.userAgent = juce::String (product.name) + "/" + product.version;
    request.shouldStop = [this] { return threadShouldExit(); };

    const auto response = PluginHttpGet::get (request);

    // Whatever body arrives is read as the feed. An error page is no feed: its status then says
    // more than "invalid data" (a missing file, a service that is down).
    switch (response.outcome)
    {
        case PluginHttpGet::Outcome::RECEIVED:
        {
            auto result = PluginUpdateFeed::parseUpdateFeed (response.body.getData(), response.body.getSize());
            if (result.error.isNotEmpty() && (response.statusCode < 200 || response.statusCode > 299))
            {
                result.detail = result.error;
                result.error = statusError (response.statusCode);
            }
            return result;
        }
        case PluginHttpGet::Outcome::TOO_LARGE:
            return { {}, PluginUpdateFeed::INVALID_DATA_ERROR, response.error };
        case PluginHttpGet::Outcome::STOPPED:
            return { {}, CONNECT_ERROR, "The check was cancelled." };
        case PluginHttpGet::Outcome::NOT_ALLOWED:
        case PluginHttpGet::Outcome::FAILED:
            break;
    }
    return { {}, CONNECT_ERROR, response.error };
}

juce::String LoudnessUpdateChecker::statusError (int statusCode)
{
    return "The update service answered with HTTP status " + juce::String (statusCode) + ".";
}

juce::String LoudnessUpdateChecker::getFeedAddress (const juce::String& origin)
{
    auto address = origin.trim();
    if (address.endsWithChar ('/'))
        address = address.dropLastCharacters (1);

    const auto authority = address.fromFirstOccurrenceOf ("://", false, false);
    if (authority.isEmpty() || authority.containsAnyOf ("/?#") || ! PluginHttpGet::isAllowedAddress (address))
        return {};

    return address + PluginUpdateFeed::FEED_PATH;
}

void LoudnessUpdateChecker::threadComplete (bool)
{
    // The engine's listeners hear of the new state on the message thread, never from the
    // checker's thread.
    if (engine != nullptr)
        engine->notifyFullRefresh();

    // The callback may destroy this checker: nothing of it is touched afterwards.
    if (auto callback = std::move (onFinished))
        callback (*this);
}
