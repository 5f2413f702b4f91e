/*
 * Holds the wording that differs between macOS and Linux as one constant table and hands it out as
 * a read-only view. A row names the place a text belongs to, then gives the macOS text and its
 * counterpart. Nothing is searched, chosen or filled in here; that is left to whoever reads the
 * span. The table is built at compile time and never changes, so reading it needs no set-up and no
 * locking.
 */
#include "TessaloomApp/ui/shell/PlatformWording.h"

#include <array>

namespace tessaloom::ui::shell {

namespace {

// Texts are paired whole because the difference is often more than Mac against computer: Command-Z
// becomes Ctrl+Z, a Finder step becomes a look at the usbmuxd service, and Full Disk Access
// becomes read access to a folder. The first field repeats across rows, so it cannot serve as a
// unique key. Adjacent literals join with nothing between them, so the space ending a piece is
// part of the sentence, as is the one ending "macOS: ". Braced parts such as {version} are plain
// text here, and {data folder} stands only in the second wording, where the macOS text spells out
// its path.
constexpr std::array kRows = std::to_array<PlatformWordingRow>({
    // The phone data section of the analysis panel.
    {"phone data panel", "Reading phone activity already synced to this Mac.",
     "Reading phone activity already synced to this computer."},
    {"phone data panel", "Full Disk Access needed", "Read permission needed"},
    {"phone data panel", "Grant Full Disk Access to read synced phone data.",
     "Allow read access to the synced phone data in ~/Library/Biome."},
    {"phone data panel",
     "Activity may lag. This reads activity already synced to this Mac; it does not start Apple’s cloud sync. Missing "
     "data is unknown, not zero. Use Sync Phone Data to choose a phone again.",
     "Activity may lag. This reads activity already synced to this computer; it does not start Apple’s cloud sync. "
     "Missing data is unknown, not zero. Use Sync Phone Data to choose a phone again."},
    {"phone data panel", "Read phone activity already synced to this Mac. Tessaloom does not start a cloud sync.",
     "Read phone activity already synced to this computer. Tessaloom does not start a cloud sync."},
    {"phone data panel",
     "Tessaloom uses iPhone app activity that Screen Time syncs to this Mac. On your iPhone and Mac, check Screen Time "
     "→ Share Across Devices and that both use the same Apple Account. Allow Apple time to sync activity, then click "
     "Sync Phone Data again. Tessaloom cannot force Apple's sync. Missing activity is unknown, not zero.",
     "Tessaloom uses iPhone app activity that Screen Time syncs to this computer. On your iPhone and computer, check "
     "Screen Time → Share Across Devices and that both use the same Apple Account. Allow Apple time to sync activity, "
     "then click Sync Phone Data again. Tessaloom cannot force Apple's sync. Missing activity is unknown, not zero."},
    {"phone data panel",
     "Tessaloom needs Full Disk Access to read the Screen Time data your iPhone syncs to this Mac. It only reads which "
     "apps you open and when, and nothing leaves your Mac.",
     "Tessaloom needs permission to read the Screen Time data your iPhone syncs to this computer, kept in "
     "~/Library/Biome. It only reads which apps you open and when, and nothing leaves your computer."},
    {"phone data panel", "Allow Full Disk Access, then reopen Tessaloom and sync again.",
     "Give your user account read access to ~/Library/Biome and everything in it, then sync again."},

    // Sync Phone Data: the sentences of a failed read.
    {"phone activity",
     "Open System Settings → Privacy & Security → Full Disk Access. Add and enable the Tessaloom app you are using. If "
     "an older build is already enabled, remove that entry and add this app again. Quit and reopen Tessaloom, then "
     "click Sync Phone Data. This permission also covers other protected files.",
     "Tessaloom cannot read the phone activity in ~/Library/Biome. Give your user account read access to that folder "
     "and everything in it, then click Sync Phone Data again."},
    {"phone activity",
     "No phone activity is available on this Mac. On your iPhone and Mac, check Screen Time → Share Across Devices and "
     "that both use the same Apple Account. Allow Apple time to sync activity, then click Sync Phone Data again. "
     "Tessaloom cannot force Apple's sync. Missing activity is unknown, not zero.",
     "No phone activity is available on this computer. On your iPhone and computer, check Screen Time → Share Across "
     "Devices and that both use the same Apple Account. Allow Apple time to sync activity, then click Sync Phone Data "
     "again. Tessaloom cannot force Apple's sync. Missing activity is unknown, not zero."},
    {"phone activity",
     "This Mac's local activity format cannot be read by this version of Tessaloom. Check for a Tessaloom update or "
     "contact support. Retrying will not fix an unsupported format.",
     "This computer's local activity format cannot be read by this version of Tessaloom. Check for a Tessaloom update "
     "or contact support. Retrying will not fix an unsupported format."},
    {"phone activity",
     "No usable activity is available for the selected phone source on this Mac. On your iPhone and Mac, check Screen "
     "Time → Share Across Devices and that both use the same Apple Account. Allow Apple time to sync activity, then "
     "click Sync Phone Data again. Tessaloom cannot force Apple's sync. Missing activity is unknown, not zero.",
     "No usable activity is available for the selected phone source on this computer. On your iPhone and computer, "
     "check Screen Time → Share Across Devices and that both use the same Apple Account. Allow Apple time to sync "
     "activity, then click Sync Phone Data again. Tessaloom cannot force Apple's sync. Missing activity is unknown, "
     "not zero."},

    // Apply: its refusals, its prompt and its failures.
    {"Apply", "Read your iPhone before Apply. Connect it, unlock it and trust this Mac if requested.",
     "Read your iPhone before Apply. Connect it, unlock it and trust this computer if requested."},
    {"Apply", "Your Mac draft and Undo history will be kept.", "Your local draft and Undo history will be kept."},
    {"Apply",
     "No change was made to your iPhone. Connect and unlock it, make sure it trusts this Mac, then choose Apply again. "
     "Your draft is kept.",
     "No change was made to your iPhone. Connect and unlock it, make sure it trusts this computer, then choose Apply "
     "again. Your draft is kept."},
    {"Apply",
     "Tessaloom couldn’t save a safety copy of your iPhone’s current layout, so it didn’t write anything. Check that "
     "your Mac has free disk space, then choose Apply again.",
     "Tessaloom couldn’t save a safety copy of your iPhone’s current layout, so it didn’t write anything. Check that "
     "your computer has free disk space, then choose Apply again."},
    {"Apply",
     "Your iPhone needs to trust this Mac. Unlock it and tap Trust when asked, then choose Apply again. Your "
     "draft is kept.",
     "Your iPhone needs to trust this computer. Unlock it and tap Trust when asked, then choose Apply again. Your "
     "draft is kept."},
    {"Apply",
     "Tessaloom couldn’t check that your iPhone trusts this Mac. Reconnect it, then choose Apply again. Your draft is "
     "kept, and no new pairing was created.",
     "Tessaloom couldn’t check that your iPhone trusts this computer. Reconnect it, then choose Apply again. Your "
     "draft is kept, and no new pairing was created."},
    {"Apply",
     "Tessaloom couldn’t finish checking your iPhone. Connect and unlock it, make sure it trusts this Mac, then choose "
     "Apply again. Your draft is kept.",
     "Tessaloom couldn’t finish checking your iPhone. Connect and unlock it, make sure it trusts this computer, then "
     "choose Apply again. Your draft is kept."},
    {"Apply",
     "Tessaloom couldn’t prepare its private files for your iPhone. Check that your Mac has free disk space, then try "
     "again. If it keeps happening, quit and reopen Tessaloom.",
     "Tessaloom couldn’t prepare its private files for your iPhone. Check that your computer has free disk space, "
     "then try again. If it keeps happening, quit and reopen Tessaloom."},
    {"Apply",
     "Tessaloom couldn’t reach your iPhone. Connect and unlock it, make sure it trusts this Mac, then try again.",
     "Tessaloom couldn’t reach your iPhone. Connect and unlock it, make sure it trusts this computer, then try again."},

    // The Apply progress and result dialog.
    {"Apply dialog", "Your Mac draft and Undo history are kept.", "Your local draft and Undo history are kept."},
    {"Apply dialog", "Your Mac draft and Undo history were kept. Review another edit before Apply.",
     "Your local draft and Undo history were kept. Review another edit before Apply."},

    // The iPhone Read and its reader.
    {"iPhone read",
     "Unlock the iPhone and tap Trust when it asks to trust this computer, then try again. If no Trust alert appears, "
     "reconnect the cable, or select the iPhone once in a Finder window's sidebar to show it.",
     "Unlock the iPhone and tap Trust when it asks to trust this computer, then try again. If no Trust alert appears, "
     "reconnect the cable, or check that the usbmuxd service is running."},
    {"iPhone read",
     "This Mac's trust record for the iPhone needs renewing. Reconnect the iPhone, unlock it and tap Trust if asked, "
     "then retry. If no Trust alert appears, select the iPhone once in a Finder window's sidebar.",
     "This computer's trust record for the iPhone needs renewing. Reconnect the iPhone, unlock it and tap Trust if "
     "asked, then retry. If no Trust alert appears, check that the usbmuxd service is running."},
    {"iPhone read",
     "Tessaloom could not find this Mac's trust record for the iPhone. Unlock the iPhone and tap Trust if asked; if no "
     "Trust alert appears, select the iPhone once in a Finder window's sidebar, then retry.",
     "Tessaloom could not find this computer's trust record for the iPhone. Unlock the iPhone and tap Trust if asked; "
     "if no Trust alert appears, check that the usbmuxd service is running, then retry."},
    {"iPhone read",
     "Tessaloom could not open its private local storage. Repair its Application Support folder, then retry.",
     "Tessaloom could not open its private local storage. Repair its data folder, then retry."},

    // The About dialog and the walkthrough.
    {"About dialog", "Organize and review your iPhone Home Screen layout on your Mac.",
     "Organize and review your iPhone Home Screen layout on your computer."},
    {"walkthrough",
     "That’s it. Your changes stayed on this Mac, and no iPhone was changed. Click Exit Walkthrough to return to your "
     "workspace.",
     "That’s it. Your changes stayed on this computer, and no iPhone was changed. Click Exit Walkthrough to return to "
     "your workspace."},

    // The diagnostic summary the Help & Support page copies.
    {"support diagnostics", "macOS: ", "Linux: "},

    // AI integration: the status line, the server's instructions and tool errors, the tool
    // catalog and the workflow guide.
    {"AI integration", "Unavailable: macOS denied access to the local MCP socket",
     "Unavailable: the system denied access to the local MCP socket"},
    {"MCP server", "macOS privacy and Trust, AI access and update installation remain under the owner's control.",
     "System privacy and Trust, AI access and update installation remain under the owner's control."},
    {"MCP server",
     "macOS denied access to the local Tessaloom MCP endpoint before the request was dispatched. This may be a client "
     "runtime sandbox or endpoint-permission issue; it does not reveal whether Tessaloom local access is enabled.",
     "The system denied access to the local Tessaloom MCP endpoint before the request was dispatched. This may be a "
     "client runtime sandbox or endpoint-permission issue; it does not reveal whether Tessaloom local access is "
     "enabled."},
    {"MCP server",
     "Check that the MCP helper runs as the same macOS user and its host permits local Unix sockets, then inspect AI "
     "Integration status in Tessaloom.",
     "Check that the MCP helper runs as the same user and its host permits local Unix sockets, then inspect AI "
     "Integration status in Tessaloom."},
    {"agent tools",
     "This does not approve an Apply prompt (use confirm_apply), does not open or bypass macOS privacy or Trust "
     "prompts, does not change local AI access and does not install updates.",
     "This does not approve an Apply prompt (use confirm_apply), does not open or bypass system privacy or Trust "
     "prompts, does not change local AI access and does not install updates."},
    {"agent workflow guide",
     "This only resolves Tessaloom prompts; macOS privacy and Trust prompts still require the owner.",
     "This only resolves Tessaloom prompts; system privacy and Trust prompts still require the owner."},
    {"agent workflow guide",
     "load_recent_read loads one into the Mac draft only, rebuilt from the latest Read's items (apps added since go to "
     "App Bank, deleted apps are left out), and is undoable; it does not write the phone.",
     "load_recent_read loads one into the local draft only, rebuilt from the latest Read's items (apps added since go "
     "to App Bank, deleted apps are left out), and is undoable; it does not write the phone."},

    // The AI Integration page.
    {"AI integration page",
     "Stays on until you turn it off. When on, local clients running as your macOS user can connect without a "
     "per-connection prompt. They can read your loaded Home Screen and usage data and edit your working draft. Client "
     "names are self-reported, not verified. Turning this off closes connections and blocks new access; a phone change "
     "already dispatched continues through its recovery flow.",
     "Stays on until you turn it off. When on, local clients running as your user can connect without a "
     "per-connection prompt. They can read your loaded Home Screen and usage data and edit your working draft. Client "
     "names are self-reported, not verified. Turning this off closes connections and blocks new access; a phone change "
     "already dispatched continues through its recovery flow."},
    {"AI integration page",
     "If tools cannot connect, check that the bundled helper exists and Tessaloom is open. An unavailable response "
     "means no listener answered; the client cannot tell whether the app is closed or local access is off. If macOS "
     "denied the connection, check whether the MCP host can access same-user Unix sockets. Client availability and "
     "compatibility depend on your installed version.",
     "If tools cannot connect, check that the bundled helper exists and Tessaloom is open. An unavailable response "
     "means no listener answered; the client cannot tell whether the app is closed or local access is off. If the "
     "system denied the connection, check whether the MCP host can access same-user Unix sockets. Client availability "
     "and compatibility depend on your installed version."},
    {"AI integration page",
     "Paste it inside \"mcpServers\". Use the Claude app on your Mac: Claude in a web browser can’t connect to "
     "Tessaloom, because Tessaloom runs only on your Mac.",
     "Paste it inside \"mcpServers\". Use the Claude app on your computer: Claude in a web browser can’t connect to "
     "Tessaloom, because Tessaloom runs only on your computer."},
    {"AI integration page",
     "While this switch is on, any local process running as your macOS user can connect through a private same-user "
     "Unix socket; Tessaloom opens no network listener. A connected client can access personal Home Screen data, "
     "installed apps, all loaded usage events and the working draft. Its AI provider may process that data remotely. "
     "Credentials, pairing secrets, private configuration and unreviewed opaque fields are withheld. The client label "
     "is self-reported and does not identify or authenticate the process.",
     "While this switch is on, any local process running as your user can connect through a private same-user Unix "
     "socket; Tessaloom opens no network listener. A connected client can access personal Home Screen data, installed "
     "apps, all loaded usage events and the working draft. Its AI provider may process that data remotely. "
     "Credentials, pairing secrets, private configuration and unreviewed opaque fields are withheld. The client label "
     "is self-reported and does not identify or authenticate the process."},
    {"AI integration page",
     "An MCP client cannot accept macOS privacy or Trust prompts, change this AI-connection setting or install "
     "updates.",
     "An MCP client cannot accept system privacy or Trust prompts, change this AI-connection setting or install "
     "updates."},

    // The launch check of a customer build's minimum system version.
    {"minimum-system alert", "Update your Mac to macOS {version}", "Update your system to version {version}"},
    {"minimum-system requirement",
     "Tessaloom needs macOS {version} or later. Update your Mac in System Settings > General > Software Update.",
     "Tessaloom needs system version {version} or later. Update your system, then open Tessaloom again."},

    // The Guide page.
    {"Guide",
     "Edit the layout draft on your Mac. Your iPhone changes only after you choose Apply to iPhone and confirm. Titles "
     "with a play icon show a short clip when you hover over or select them.",
     "Edit the layout draft on your computer. Your iPhone changes only after you choose Apply to iPhone and confirm. "
     "Titles with a play icon show a short clip when you hover over or select them."},
    {"Guide", "Press Command-Z or click Undo to reverse your last edit.",
     "Press Ctrl+Z or click Undo to reverse your last edit."},
    {"Guide",
     "Click Sync Phone Data to load your iPhone's app opens and returns from the last 30 days. Tessaloom reads the "
     "copy "
     "of this activity already synced to this Mac, so recent use can lag; it doesn't change your iPhone and keeps the "
     "activity only while the app is open. If macOS needs your permission first, Tessaloom shows how to allow it.",
     "Click Sync Phone Data to load your iPhone's app opens and returns from the last 30 days. Tessaloom reads the "
     "copy "
     "of this activity already synced to this computer, so recent use can lag; it doesn't change your iPhone and keeps "
     "the activity only while the app is open. If the system needs your permission first, Tessaloom shows how to "
     "allow it."},
    {"Guide",
     "Optimize Layout changes only the draft on your Mac, so you can review it, keep editing or Undo. Place every App "
     "Bank item and close any open folder first.",
     "Optimize Layout changes only the draft on your computer, so you can review it, keep editing or Undo. Place every "
     "App Bank item and close any open folder first."},

    // The Privacy page.
    {"Privacy page",
     "Your Home Screen layout and app activity stay on your Mac. Tessaloom has no account system and no Tessaloom "
     "server, so none of it is uploaded to us.",
     "Your Home Screen layout and app activity stay on your computer. Tessaloom has no account system and no "
     "Tessaloom server, so none of it is uploaded to us."},
    {"Privacy page", "What Tessaloom keeps on this Mac", "What Tessaloom keeps on this computer"},
    {"Privacy page", "Tessaloom keeps these in its private folder, ~/Library/Application Support/Tessaloom:",
     "Tessaloom keeps these in its private folder, {data folder}:"},
    {"Privacy page",
     "Phone activity from Sync Phone Data is kept only while Tessaloom is open and is not saved to disk. Your settings "
     "are stored with your Mac’s app preferences.",
     "Phone activity from Sync Phone Data is kept only while Tessaloom is open and is not saved to disk. Your settings "
     "are stored with your computer’s app preferences."},

    // The Help & Support page.
    {"Help & Support page",
     "Includes app/macOS versions, operation status, read error codes, and up to 12 recent group-placement states "
     "(item counts, page/cell ordinals, zoom and preview results). It contains no app names, item IDs, page IDs or "
     "screen coordinates, and is copied only when you choose.",
     "Includes app/system versions, operation status, read error codes, and up to 12 recent group-placement states "
     "(item counts, page/cell ordinals, zoom and preview results). It contains no app names, item IDs, page IDs or "
     "screen coordinates, and is copied only when you choose."},
});

}  // namespace

// The span points at an array with static storage, so callers may keep it, and the string literals
// behind it, until the program ends. Its length follows the table, since to_array counts the rows;
// adding one needs no change here. Rows come in the order written above, grouped by where the text
// appears and not sorted, so a search has to go through them one by one.
std::span<const PlatformWordingRow> platformWording() { return kRows; }

}  // namespace tessaloom::ui::shell
