// The codes of the agent's error objects ({"error": {"code", ...}}), each under one name.
// The values are what goes on the wire and never change; most are upper case, a few of the
// earliest are lower case and stay so. Two codes say an argument is wrong, on different
// channels:
//   kInvalidArguments "invalid_arguments": the arguments fail the tool's advertised input
//     schema (the catalog's check, before a handler runs) or a handler's own rule about
//     what an argument may ask (set_preferences turning analytics on);
//   kInvalidArgument "INVALID_ARGUMENT": the workspace dispatcher's refusal of the domain
//     input of an edit (identifiers, destinations, page and folder names).
#pragma once

namespace tessaloom::agent::AgentErrorCode {

// The protocol's own: arguments, unknown tools, replies the helper cannot pass on.
inline constexpr char kInvalidArguments[] = "invalid_arguments";
inline constexpr char kUnknownTool[] = "unknown_tool";
inline constexpr char kResponseTooLarge[] = "RESPONSE_TOO_LARGE";
inline constexpr char kInvalidToolResult[] = "INVALID_TOOL_RESULT";
inline constexpr char kUnknownError[] = "UNKNOWN_ERROR";

// The helper's, when the application cannot be reached or answers out of turn.
inline constexpr char kAppUnavailable[] = "APP_UNAVAILABLE";
inline constexpr char kAppEndpointUnavailable[] = "APP_ENDPOINT_UNAVAILABLE";
inline constexpr char kAppLocalAccessDenied[] = "APP_LOCAL_ACCESS_DENIED";
inline constexpr char kAppConnectionFailed[] = "APP_CONNECTION_FAILED";
inline constexpr char kAppRequestTooLarge[] = "APP_REQUEST_TOO_LARGE";
inline constexpr char kAppRequestFailed[] = "APP_REQUEST_FAILED";
inline constexpr char kAppResponseInvalid[] = "APP_RESPONSE_INVALID";
inline constexpr char kAppDisconnected[] = "APP_DISCONNECTED";

// The application's.
inline constexpr char kAccessDenied[] = "ACCESS_DENIED";
inline constexpr char kActionRefused[] = "ACTION_REFUSED";
inline constexpr char kApplyRefused[] = "APPLY_REFUSED";
inline constexpr char kBusy[] = "BUSY";
inline constexpr char kConnectionApprovalPending[] = "CONNECTION_APPROVAL_PENDING";
inline constexpr char kCursorRequired[] = "CURSOR_REQUIRED";
inline constexpr char kDeviceIdentityChanged[] = "DEVICE_IDENTITY_CHANGED";
inline constexpr char kDeviceReadRefused[] = "DEVICE_READ_REFUSED";
inline constexpr char kDeviceResponseInvalid[] = "DEVICE_RESPONSE_INVALID";
inline constexpr char kDeviceSelectionRequired[] = "DEVICE_SELECTION_REQUIRED";
inline constexpr char kDeviceStorageUnavailable[] = "DEVICE_STORAGE_UNAVAILABLE";
inline constexpr char kDeviceUnavailable[] = "DEVICE_UNAVAILABLE";
inline constexpr char kDiscoveryUnsupported[] = "DISCOVERY_UNSUPPORTED";
inline constexpr char kEditRefused[] = "EDIT_REFUSED";
inline constexpr char kFolderPageLimitExceeded[] = "FOLDER_PAGE_LIMIT_EXCEEDED";
inline constexpr char kInvalidArgument[] = "INVALID_ARGUMENT";
inline constexpr char kInvalidPromptAction[] = "INVALID_PROMPT_ACTION";
inline constexpr char kNotLoaded[] = "NOT_LOADED";
inline constexpr char kNotReady[] = "NOT_READY";
inline constexpr char kOwnerConfirmationRequired[] = "OWNER_CONFIRMATION_REQUIRED";
inline constexpr char kPreferencesNotSaved[] = "preferences_not_saved";
inline constexpr char kPromptResolutionFailed[] = "PROMPT_RESOLUTION_FAILED";
inline constexpr char kReadRequired[] = "READ_REQUIRED";
inline constexpr char kReadUnavailable[] = "READ_UNAVAILABLE";
inline constexpr char kStaleCapture[] = "STALE_CAPTURE";
inline constexpr char kStaleConfirmation[] = "STALE_CONFIRMATION";
inline constexpr char kStaleCursor[] = "STALE_CURSOR";
inline constexpr char kStaleOperation[] = "STALE_OPERATION";
inline constexpr char kStalePrompt[] = "STALE_PROMPT";
inline constexpr char kStaleProposal[] = "STALE_PROPOSAL";
inline constexpr char kStaleRevision[] = "STALE_REVISION";
inline constexpr char kStaleSession[] = "STALE_SESSION";
inline constexpr char kUnknownAppID[] = "UNKNOWN_APP_ID";
inline constexpr char kUnsupported[] = "UNSUPPORTED";
inline constexpr char kUntestedIOS[] = "UNTESTED_IOS";
inline constexpr char kValidationFailed[] = "VALIDATION_FAILED";
inline constexpr char kWalkthroughOpen[] = "WALKTHROUGH_OPEN";
inline constexpr char kWidgetPositionRefused[] = "WIDGET_POSITION_REFUSED";

}  // namespace tessaloom::agent::AgentErrorCode
