<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en">
<context>
    <name>MessageDlg</name>
    <message>
        <source>Warning</source>
        <translation>Warning</translation>
    </message>
    <message>
        <source>Error</source>
        <translation>Error</translation>
    </message>
    <message>
        <source>Information</source>
        <translation>Information</translation>
    </message>
    <message>
        <source>Confirm</source>
        <translation>Confirm</translation>
    </message>
</context>
<context>
    <name>QPlatformTheme</name>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Close</translation>
    </message>
    <message>
        <source>&amp;Yes</source>
        <translation>&amp;Yes</translation>
    </message>
    <message>
        <source>&amp;No</source>
        <translation>&amp;No</translation>
    </message>
    <message>
        <source>Retry</source>
        <translation>Retry</translation>
    </message>
</context>
<context>
    <name>TAddressBookDlg</name>
    <message>
        <source>Address Book</source>
        <translation>Address Book</translation>
    </message>
    <message>
        <source>Downloading address book. Please wait...</source>
        <translation>Downloading address book. Please wait...</translation>
    </message>
    <message>
        <source>Select</source>
        <translation>Select</translation>
    </message>
    <message>
        <source>User Name</source>
        <translation>User Name</translation>
    </message>
    <message>
        <source>Email</source>
        <translation>Email</translation>
    </message>
    <message>
        <source>Delete</source>
        <translation>Delete</translation>
    </message>
    <message>
        <source>Type a subject line here</source>
        <translation>Type a subject line here</translation>
    </message>
    <message>
        <source>Send</source>
        <translation>Send</translation>
    </message>
    <message>
        <source>Email Language:</source>
        <translation>Email Language:</translation>
    </message>
    <message>
        <source>Note: Expired accounts will be automatically removed from your address book.</source>
        <translation>Note: Expired accounts will be automatically removed from your address book.</translation>
    </message>
</context>
<context>
    <name>TChatInput</name>
    <message>
        <source>Type your message here, then press enter. Use Alt+T for font toolbar.</source>
        <translation>Type your message here, then press enter. Use Alt+T for font toolbar.</translation>
    </message>
</context>
<context>
    <name>TInvitationDlg</name>
    <message>
        <source>You can include a personal message here.</source>
        <translation>You can include a personal message here.</translation>
    </message>
    <message>
        <source>Conference Invitation</source>
        <translation>Conference Invitation</translation>
    </message>
    <message>
        <source>Send Invitation</source>
        <translation>Send Invitation</translation>
    </message>
    <message>
        <source>Username:</source>
        <translation>Username:</translation>
    </message>
    <message>
        <source>Email:</source>
        <translation>Email:</translation>
    </message>
    <message>
        <source>City, State:</source>
        <translation>City, State:</translation>
    </message>
    <message>
        <source>Country:</source>
        <translation>Country:</translation>
    </message>
</context>
<context>
    <name>TInviteUsersDlg</name>
    <message>
        <source>Invite Users</source>
        <translation>Invite Users</translation>
    </message>
    <message>
        <source>Choose the participants to invite into this room:</source>
        <translation>Choose the participants to invite into this room:</translation>
    </message>
</context>
<context>
    <name>TOwnPictureEditor</name>
    <message>
        <source>Move</source>
        <translation>Move</translation>
    </message>
    <message>
        <source>Zoom in</source>
        <translation>Zoom in</translation>
    </message>
    <message>
        <source>Zoom out</source>
        <translation>Zoom out</translation>
    </message>
    <message>
        <source>Reset</source>
        <translation>Reset</translation>
    </message>
    <message>
        <source>Background</source>
        <translation>Background</translation>
    </message>
    <message>
        <source>Snapshot</source>
        <translation>Snapshot</translation>
    </message>
    <message>
        <source>Import Picture</source>
        <translation>Import Picture</translation>
    </message>
    <message>
        <source>Save the Snapshot</source>
        <translation>Save the Snapshot</translation>
    </message>
    <message>
        <source>Save the Picture</source>
        <translation>Save the Picture</translation>
    </message>
    <message>
        <source>Pictures (%1);;All files (*)</source>
        <translation>Pictures (%1);;All files (*)</translation>
    </message>
</context>
<context>
    <name>TParticipantGrid</name>
    <message>
        <source>Invite Into A Private Room</source>
        <translation>Invite Into A Private Room</translation>
    </message>
    <message>
        <source>Private Text Message</source>
        <translation>Private Text Message</translation>
    </message>
    <message>
        <source>Dismiss This User</source>
        <translation>Dismiss This User</translation>
    </message>
    <message>
        <source>Individual Rights</source>
        <translation>Individual Rights</translation>
    </message>
    <message>
        <source>Allow Operator Video</source>
        <translation>Allow Operator Video</translation>
    </message>
</context>
<context>
    <name>TPasswordDlg</name>
    <message>
        <source>Account Login</source>
        <translation>Account Login</translation>
    </message>
    <message>
        <source>User</source>
        <translation>User</translation>
    </message>
    <message>
        <source>Operator</source>
        <translation>Operator</translation>
    </message>
    <message>
        <source>Store Info</source>
        <translation>Store Info</translation>
    </message>
    <message>
        <source>The password cannot be stored: no keyring service is available. Only the user name is kept.</source>
        <translation>The password cannot be stored: no keyring service is available. Only the user name is kept.</translation>
    </message>
    <message>
        <source>User name:</source>
        <translation>User name:</translation>
    </message>
    <message>
        <source>Password:</source>
        <translation>Password:</translation>
    </message>
    <message>
        <source>Login as:</source>
        <translation>Login as:</translation>
    </message>
</context>
<context>
    <name>TRightsList</name>
    <message>
        <source>Text</source>
        <translation>Text</translation>
    </message>
    <message>
        <source>Voice</source>
        <translation>Voice</translation>
    </message>
    <message>
        <source>Private Room Text</source>
        <translation>Private Room Text</translation>
    </message>
    <message>
        <source>Private Room Voice</source>
        <translation>Private Room Voice</translation>
    </message>
    <message>
        <source>White Board</source>
        <translation>White Board</translation>
    </message>
    <message>
        <source>Panoview</source>
        <translation>Panoview</translation>
    </message>
    <message>
        <source>Video Conferencing</source>
        <translation>Video Conferencing</translation>
    </message>
    <message>
        <source>Co-Browser Control</source>
        <translation>Co-Browser Control</translation>
    </message>
    <message>
        <source>Annotation Tool</source>
        <translation>Annotation Tool</translation>
    </message>
    <message>
        <source>Screen Pointer</source>
        <translation>Screen Pointer</translation>
    </message>
    <message>
        <source>Synchronize Tools</source>
        <translation>Synchronize Tools</translation>
    </message>
    <message>
        <source>Download Documents</source>
        <translation>Download Documents</translation>
    </message>
    <message>
        <source>Upload Documents</source>
        <translation>Upload Documents</translation>
    </message>
</context>
<context>
    <name>TTestTranslation</name>
    <message>
        <source>translating...</source>
        <translation>translating...</translation>
    </message>
    <message>
        <source>Translation failed: %1</source>
        <translation>Translation failed: %1</translation>
    </message>
</context>
<context>
    <name>TTipsDlg</name>
    <message>
        <source>Getting Started Tips</source>
        <translation>Getting Started Tips</translation>
    </message>
    <message>
        <source>Always display &quot;Getting Started&quot; tips at login.</source>
        <translation>Always display &quot;Getting Started&quot; tips at login.</translation>
    </message>
</context>
<context>
    <name>TTranslationBar</name>
    <message>
        <source>Translation is not configured</source>
        <translation>Translation is not configured</translation>
    </message>
    <message>
        <source>Translate From</source>
        <translation>Translate From</translation>
    </message>
    <message>
        <source>Translating...</source>
        <translation>Translating...</translation>
    </message>
</context>
<context>
    <name>TVoicePanel</name>
    <message>
        <source>Talk</source>
        <translation>Talk</translation>
    </message>
    <message>
        <source>Hands-Free</source>
        <translation>Hands-Free</translation>
    </message>
    <message>
        <source>Mute/Audio</source>
        <translation>Mute/Audio</translation>
    </message>
    <message>
        <source>Adjust microphone volume.</source>
        <translation>Adjust microphone volume.</translation>
    </message>
    <message>
        <source>Adjust speakers volume.</source>
        <translation>Adjust speakers volume.</translation>
    </message>
</context>
<context>
    <name>TWBPage</name>
    <message>
        <source>White Board</source>
        <translation>White Board</translation>
    </message>
</context>
<context>
    <name>TWBSurface</name>
    <message>
        <source>Bring to Front</source>
        <translation>Bring to Front</translation>
    </message>
    <message>
        <source>Send to Back</source>
        <translation>Send to Back</translation>
    </message>
    <message>
        <source>Delete</source>
        <translation>Delete</translation>
    </message>
    <message>
        <source>Alpha</source>
        <translation>Alpha</translation>
    </message>
    <message>
        <source>Ratio</source>
        <translation>Ratio</translation>
    </message>
    <message>
        <source>Width</source>
        <translation>Width</translation>
    </message>
    <message>
        <source>Height</source>
        <translation>Height</translation>
    </message>
</context>
<context>
    <name>TfmMain</name>
    <message>
        <source>Co-Browser</source>
        <translation>Co-Browser</translation>
    </message>
    <message>
        <source>Tools / Features</source>
        <translation>Tools / Features</translation>
    </message>
    <message>
        <source>System Settings</source>
        <translation>System Settings</translation>
    </message>
    <message>
        <source>Online Help &amp;&amp; Tutorials</source>
        <translation>Online Help &amp;&amp; Tutorials</translation>
    </message>
    <message>
        <source>Invite Users</source>
        <translation>Invite Users</translation>
    </message>
    <message>
        <source>Send</source>
        <translation>Send</translation>
    </message>
    <message>
        <source>Save Chat</source>
        <translation>Save Chat</translation>
    </message>
    <message>
        <source>Operators</source>
        <translation>Operators</translation>
    </message>
    <message>
        <source>Users</source>
        <translation>Users</translation>
    </message>
    <message>
        <source>&lt;b&gt;Rights&lt;/b&gt;</source>
        <translation>&lt;b&gt;Rights&lt;/b&gt;</translation>
    </message>
    <message>
        <source>Error</source>
        <translation>Error</translation>
    </message>
    <message>
        <source>Your login was not accepted.</source>
        <translation>Your login was not accepted.</translation>
    </message>
    <message>
        <source>User names and passwords are case-sensitive: check the Caps Lock key.
The meeting may not have started yet, or may be over.
Check that you chose the right role (User or Operator).</source>
        <translation>User names and passwords are case-sensitive: check the Caps Lock key.
The meeting may not have started yet, or may be over.
Check that you chose the right role (User or Operator).</translation>
    </message>
    <message>
        <source>The maximum number of failed login attempts has been reached.</source>
        <translation>The maximum number of failed login attempts has been reached.</translation>
    </message>
    <message>
        <source>&amp;Switch to a Room...</source>
        <translation>&amp;Switch to a Room...</translation>
    </message>
    <message>
        <source>Show/Hide Translation Toolbar</source>
        <translation>Show/Hide Translation Toolbar</translation>
    </message>
    <message>
        <source>Address Book</source>
        <translation>Address Book</translation>
    </message>
    <message>
        <source>&amp;Invite User</source>
        <translation>&amp;Invite User</translation>
    </message>
    <message>
        <source>Create Video Email</source>
        <translation>Create Video Email</translation>
    </message>
    <message>
        <source>Toggle View</source>
        <translation>Toggle View</translation>
    </message>
    <message>
        <source>Alt+F11 To Toggle View</source>
        <translation>Alt+F11 To Toggle View</translation>
    </message>
    <message>
        <source>Synchronize Tools</source>
        <translation>Synchronize Tools</translation>
    </message>
</context>
<context>
    <name>TfmSettings</name>
    <message>
        <source>System Settings</source>
        <translation>System Settings</translation>
    </message>
    <message>
        <source>Themes</source>
        <translation>Themes</translation>
    </message>
    <message>
        <source>Audio Settings</source>
        <translation>Audio Settings</translation>
    </message>
    <message>
        <source>Video Settings</source>
        <translation>Video Settings</translation>
    </message>
    <message>
        <source>System</source>
        <translation>System</translation>
    </message>
    <message>
        <source>Screen Capture Settings</source>
        <translation>Screen Capture Settings</translation>
    </message>
    <message>
        <source>Video Email</source>
        <translation>Video Email</translation>
    </message>
    <message>
        <source>Translations</source>
        <translation>Translations</translation>
    </message>
    <message>
        <source>Light</source>
        <translation>Light</translation>
    </message>
    <message>
        <source>Dark</source>
        <translation>Dark</translation>
    </message>
    <message>
        <source>%1 frame(s) per second</source>
        <translation>%1 frame(s) per second</translation>
    </message>
    <message>
        <source>Audio troubleshooting</source>
        <translation>Audio troubleshooting</translation>
    </message>
    <message>
        <source>Skin:</source>
        <translation>Skin:</translation>
    </message>
    <message>
        <source>Microphone:</source>
        <translation>Microphone:</translation>
    </message>
    <message>
        <source>Speakers:</source>
        <translation>Speakers:</translation>
    </message>
    <message>
        <source>Press and Hold - Speak into Microphone</source>
        <translation>Press and Hold - Speak into Microphone</translation>
    </message>
    <message>
        <source>Level:</source>
        <translation>Level:</translation>
    </message>
    <message>
        <source>Silence Threshold</source>
        <translation>Silence Threshold</translation>
    </message>
    <message>
        <source>Sound alert on login/logout</source>
        <translation>Sound alert on login/logout</translation>
    </message>
    <message>
        <source>Allow recording of web meeting</source>
        <translation>Allow recording of web meeting</translation>
    </message>
    <message>
        <source>Video source:</source>
        <translation>Video source:</translation>
    </message>
    <message>
        <source>Delete Cache</source>
        <translation>Delete Cache</translation>
    </message>
    <message>
        <source>Refresh User Pictures</source>
        <translation>Refresh User Pictures</translation>
    </message>
    <message>
        <source>Display user picture in the lists</source>
        <translation>Display user picture in the lists</translation>
    </message>
    <message>
        <source> Broadcast Quality </source>
        <translation> Broadcast Quality </translation>
    </message>
    <message>
        <source>Language</source>
        <translation>Language</translation>
    </message>
    <message>
        <source>Room Login Control</source>
        <translation>Room Login Control</translation>
    </message>
    <message>
        <source>Turn ON (Allow Logins)</source>
        <translation>Turn ON (Allow Logins)</translation>
    </message>
    <message>
        <source>Turn OFF (Prevent Logins)</source>
        <translation>Turn OFF (Prevent Logins)</translation>
    </message>
    <message>
        <source>Conference Logging</source>
        <translation>Conference Logging</translation>
    </message>
    <message>
        <source>Turn ON</source>
        <translation>Turn ON</translation>
    </message>
    <message>
        <source>Turn OFF</source>
        <translation>Turn OFF</translation>
    </message>
    <message>
        <source>Purge Conference Logs</source>
        <translation>Purge Conference Logs</translation>
    </message>
    <message>
        <source>Display the font menu in Text Messaging area</source>
        <translation>Display the font menu in Text Messaging area</translation>
    </message>
    <message>
        <source>Display &quot;Getting Started&quot; tips at login</source>
        <translation>Display &quot;Getting Started&quot; tips at login</translation>
    </message>
    <message>
        <source>Desktop sharing compression</source>
        <translation>Desktop sharing compression</translation>
    </message>
    <message>
        <source>GIF</source>
        <translation>GIF</translation>
    </message>
    <message>
        <source>JPEG</source>
        <translation>JPEG</translation>
    </message>
    <message>
        <source>Screen recorder motion detection</source>
        <translation>Screen recorder motion detection</translation>
    </message>
    <message>
        <source>Normal</source>
        <translation>Normal</translation>
    </message>
    <message>
        <source>High</source>
        <translation>High</translation>
    </message>
    <message>
        <source>Restore Defaults</source>
        <translation>Restore Defaults</translation>
    </message>
    <message>
        <source>Video device:</source>
        <translation>Video device:</translation>
    </message>
    <message>
        <source>Audio device:</source>
        <translation>Audio device:</translation>
    </message>
    <message>
        <source>http://host/translate (empty: no translation)</source>
        <translation>http://host/translate (empty: no translation)</translation>
    </message>
    <message>
        <source>Translation page:</source>
        <translation>Translation page:</translation>
    </message>
    <message>
        <source>Translate from:</source>
        <translation>Translate from:</translation>
    </message>
    <message>
        <source>Translate to:</source>
        <translation>Translate to:</translation>
    </message>
    <message>
        <source>Text:</source>
        <translation>Text:</translation>
    </message>
    <message>
        <source>Translation:</source>
        <translation>Translation:</translation>
    </message>
    <message>
        <source>Translate</source>
        <translation>Translate</translation>
    </message>
    <message>
        <source>Automatically translate sent texts in conference</source>
        <translation>Automatically translate sent texts in conference</translation>
    </message>
    <message>
        <source>Display Translation Controls in Main Screen</source>
        <translation>Display Translation Controls in Main Screen</translation>
    </message>
    <message>
        <source>Connection</source>
        <translation>Connection</translation>
    </message>
    <message>
        <source>http://host:port (empty: the address of the language data)</source>
        <translation>http://host:port (empty: the address of the language data)</translation>
    </message>
    <message>
        <source>Conference server:</source>
        <translation>Conference server:</translation>
    </message>
    <message>
        <source>Port:</source>
        <translation>Port:</translation>
    </message>
    <message>
        <source>Web site:</source>
        <translation>Web site:</translation>
    </message>
    <message>
        <source>Text encoding:</source>
        <translation>Text encoding:</translation>
    </message>
    <message>
        <source>Used from the next start, unless the command line names a server (/server:) or a web site (/web:). Choose UTF-8 only when the server and every client read it.</source>
        <translation>Used from the next start, unless the command line names a server (/server:) or a web site (/web:). Choose UTF-8 only when the server and every client read it.</translation>
    </message>
</context>
<context>
    <name>TfmWBTools</name>
    <message>
        <source>Tools</source>
        <translation>Tools</translation>
    </message>
    <message>
        <source>Cursor Tool</source>
        <translation>Cursor Tool</translation>
    </message>
    <message>
        <source>Pen Tool</source>
        <translation>Pen Tool</translation>
    </message>
    <message>
        <source>Line Tool</source>
        <translation>Line Tool</translation>
    </message>
    <message>
        <source>Filled Rectangle Tool</source>
        <translation>Filled Rectangle Tool</translation>
    </message>
    <message>
        <source>Disc Tool</source>
        <translation>Disc Tool</translation>
    </message>
    <message>
        <source>Type Tool</source>
        <translation>Type Tool</translation>
    </message>
    <message>
        <source>Picture/Snapshot</source>
        <translation>Picture/Snapshot</translation>
    </message>
    <message>
        <source>File</source>
        <translation>File</translation>
    </message>
    <message>
        <source>Clear Objects Tool</source>
        <translation>Clear Objects Tool</translation>
    </message>
    <message>
        <source>Clear/Delete</source>
        <translation>Clear/Delete</translation>
    </message>
    <message>
        <source>Pen Color Selection</source>
        <translation>Pen Color Selection</translation>
    </message>
    <message>
        <source>Pen</source>
        <translation>Pen</translation>
    </message>
    <message>
        <source>Canvas Color Selection</source>
        <translation>Canvas Color Selection</translation>
    </message>
    <message>
        <source>Paint Canvas</source>
        <translation>Paint Canvas</translation>
    </message>
    <message>
        <source>Image Files (*.jpg *.jpeg *.bmp *.png);;Bitmap (*.bmp);;Jpeg (*.jpg *.jpeg)</source>
        <translation>Image Files (*.jpg *.jpeg *.bmp *.png);;Bitmap (*.bmp);;Jpeg (*.jpg *.jpeg)</translation>
    </message>
</context>
</TS>
