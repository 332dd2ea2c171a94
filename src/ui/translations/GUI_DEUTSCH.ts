<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de">
<context>
    <name>MessageDlg</name>
    <message>
        <source>Warning</source>
        <translation>Warnung</translation>
    </message>
    <message>
        <source>Error</source>
        <translation>Fehler</translation>
    </message>
    <message>
        <source>Information</source>
        <translation>Information</translation>
    </message>
    <message>
        <source>Confirm</source>
        <translation>Bestätigen</translation>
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
        <translation>Abbrechen</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Schließen</translation>
    </message>
    <message>
        <source>&amp;Yes</source>
        <translation>&amp;Ja</translation>
    </message>
    <message>
        <source>&amp;No</source>
        <translation>&amp;Nein</translation>
    </message>
    <message>
        <source>Retry</source>
        <translation>Wiederholen</translation>
    </message>
</context>
<context>
    <name>TAddressBookDlg</name>
    <message>
        <source>Address Book</source>
        <translation>Adressbuch</translation>
    </message>
    <message>
        <source>Downloading address book. Please wait...</source>
        <translation>Adressbuch wird heruntergeladen. Bitte warten...</translation>
    </message>
    <message>
        <source>Select</source>
        <translation>Auswahl</translation>
    </message>
    <message>
        <source>User Name</source>
        <translation>Benutzername</translation>
    </message>
    <message>
        <source>Email</source>
        <translation>E-Mail</translation>
    </message>
    <message>
        <source>Delete</source>
        <translation>Löschen</translation>
    </message>
    <message>
        <source>Type a subject line here</source>
        <translation>Geben Sie hier einen Betreff ein</translation>
    </message>
    <message>
        <source>Send</source>
        <translation>Senden</translation>
    </message>
    <message>
        <source>Email Language:</source>
        <translation>Sprache der E-Mail:</translation>
    </message>
    <message>
        <source>Note: Expired accounts will be automatically removed from your address book.</source>
        <translation>Hinweis: Abgelaufene Konten werden automatisch aus Ihrem Adressbuch entfernt.</translation>
    </message>
</context>
<context>
    <name>TChatInput</name>
    <message>
        <source>Type your message here, then press enter. Use Alt+T for font toolbar.</source>
        <translation>Geben Sie hier Ihre Nachricht ein und drücken Sie die Eingabetaste. Alt+T zeigt die Schriftleiste.</translation>
    </message>
</context>
<context>
    <name>TInvitationDlg</name>
    <message>
        <source>You can include a personal message here.</source>
        <translation>Hier können Sie eine persönliche Nachricht hinzufügen.</translation>
    </message>
    <message>
        <source>Conference Invitation</source>
        <translation>Konferenzeinladung</translation>
    </message>
    <message>
        <source>Send Invitation</source>
        <translation>Einladung senden</translation>
    </message>
    <message>
        <source>Username:</source>
        <translation>Benutzername:</translation>
    </message>
    <message>
        <source>Email:</source>
        <translation>E-Mail:</translation>
    </message>
    <message>
        <source>City, State:</source>
        <translation>Stadt, Bundesland:</translation>
    </message>
    <message>
        <source>Country:</source>
        <translation>Land:</translation>
    </message>
</context>
<context>
    <name>TInviteUsersDlg</name>
    <message>
        <source>Invite Users</source>
        <translation>Benutzer einladen</translation>
    </message>
    <message>
        <source>Choose the participants to invite into this room:</source>
        <translation>Wählen Sie die Teilnehmer, die Sie in diesen Raum einladen möchten:</translation>
    </message>
</context>
<context>
    <name>TOwnPictureEditor</name>
    <message>
        <source>Move</source>
        <translation>Verschieben</translation>
    </message>
    <message>
        <source>Zoom in</source>
        <translation>Vergrößern</translation>
    </message>
    <message>
        <source>Zoom out</source>
        <translation>Verkleinern</translation>
    </message>
    <message>
        <source>Reset</source>
        <translation>Zurücksetzen</translation>
    </message>
    <message>
        <source>Background</source>
        <translation>Hintergrund</translation>
    </message>
    <message>
        <source>Snapshot</source>
        <translation>Schnappschuss</translation>
    </message>
    <message>
        <source>Import Picture</source>
        <translation>Bild importieren</translation>
    </message>
    <message>
        <source>Save the Snapshot</source>
        <translation>Schnappschuss speichern</translation>
    </message>
    <message>
        <source>Save the Picture</source>
        <translation>Bild speichern</translation>
    </message>
    <message>
        <source>Pictures (%1);;All files (*)</source>
        <translation>Bilder (%1);;Alle Dateien (*)</translation>
    </message>
</context>
<context>
    <name>TParticipantGrid</name>
    <message>
        <source>Invite Into A Private Room</source>
        <translation>In einen privaten Raum einladen</translation>
    </message>
    <message>
        <source>Private Text Message</source>
        <translation>Private Textnachricht</translation>
    </message>
    <message>
        <source>Dismiss This User</source>
        <translation>Diesen Benutzer entfernen</translation>
    </message>
    <message>
        <source>Individual Rights</source>
        <translation>Individuelle Rechte</translation>
    </message>
    <message>
        <source>Allow Operator Video</source>
        <translation>Video des Moderators erlauben</translation>
    </message>
</context>
<context>
    <name>TPasswordDlg</name>
    <message>
        <source>Account Login</source>
        <translation>Anmeldung</translation>
    </message>
    <message>
        <source>User</source>
        <translation>Benutzer</translation>
    </message>
    <message>
        <source>Operator</source>
        <translation>Moderator</translation>
    </message>
    <message>
        <source>Store Info</source>
        <translation>Daten speichern</translation>
    </message>
    <message>
        <source>The password cannot be stored: no keyring service is available. Only the user name is kept.</source>
        <translation>Das Passwort kann nicht gespeichert werden: Es ist kein Schlüsselbund-Dienst verfügbar. Nur der Benutzername wird behalten.</translation>
    </message>
    <message>
        <source>User name:</source>
        <translation>Benutzername:</translation>
    </message>
    <message>
        <source>Password:</source>
        <translation>Passwort:</translation>
    </message>
    <message>
        <source>Login as:</source>
        <translation>Anmelden als:</translation>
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
        <translation>Sprache</translation>
    </message>
    <message>
        <source>Private Room Text</source>
        <translation>Text im privaten Raum</translation>
    </message>
    <message>
        <source>Private Room Voice</source>
        <translation>Sprache im privaten Raum</translation>
    </message>
    <message>
        <source>White Board</source>
        <translation>Whiteboard</translation>
    </message>
    <message>
        <source>Panoview</source>
        <translation>Panoview</translation>
    </message>
    <message>
        <source>Video Conferencing</source>
        <translation>Videokonferenz</translation>
    </message>
    <message>
        <source>Co-Browser Control</source>
        <translation>Steuerung des Co-Browsers</translation>
    </message>
    <message>
        <source>Annotation Tool</source>
        <translation>Anmerkungswerkzeug</translation>
    </message>
    <message>
        <source>Screen Pointer</source>
        <translation>Bildschirmzeiger</translation>
    </message>
    <message>
        <source>Synchronize Tools</source>
        <translation>Werkzeuge synchronisieren</translation>
    </message>
    <message>
        <source>Download Documents</source>
        <translation>Dokumente herunterladen</translation>
    </message>
    <message>
        <source>Upload Documents</source>
        <translation>Dokumente hochladen</translation>
    </message>
</context>
<context>
    <name>TTestTranslation</name>
    <message>
        <source>translating...</source>
        <translation>wird übersetzt...</translation>
    </message>
    <message>
        <source>Translation failed: %1</source>
        <translation>Übersetzung fehlgeschlagen: %1</translation>
    </message>
</context>
<context>
    <name>TTipsDlg</name>
    <message>
        <source>Getting Started Tips</source>
        <translation>Tipps für den Einstieg</translation>
    </message>
    <message>
        <source>Always display &quot;Getting Started&quot; tips at login.</source>
        <translation>Die Tipps „Erste Schritte“ bei jeder Anmeldung anzeigen.</translation>
    </message>
</context>
<context>
    <name>TTranslationBar</name>
    <message>
        <source>Translation is not configured</source>
        <translation>Die Übersetzung ist nicht eingerichtet</translation>
    </message>
    <message>
        <source>Translate From</source>
        <translation>Übersetzen aus</translation>
    </message>
    <message>
        <source>Translating...</source>
        <translation>Wird übersetzt...</translation>
    </message>
</context>
<context>
    <name>TVoicePanel</name>
    <message>
        <source>Talk</source>
        <translation>Sprechen</translation>
    </message>
    <message>
        <source>Hands-Free</source>
        <translation>Freisprechen</translation>
    </message>
    <message>
        <source>Mute/Audio</source>
        <translation>Stumm/Ton</translation>
    </message>
    <message>
        <source>Adjust microphone volume.</source>
        <translation>Mikrofonlautstärke einstellen.</translation>
    </message>
    <message>
        <source>Adjust speakers volume.</source>
        <translation>Lautsprecherlautstärke einstellen.</translation>
    </message>
</context>
<context>
    <name>TWBPage</name>
    <message>
        <source>White Board</source>
        <translation>Whiteboard</translation>
    </message>
</context>
<context>
    <name>TWBSurface</name>
    <message>
        <source>Bring to Front</source>
        <translation>In den Vordergrund</translation>
    </message>
    <message>
        <source>Send to Back</source>
        <translation>In den Hintergrund</translation>
    </message>
    <message>
        <source>Delete</source>
        <translation>Löschen</translation>
    </message>
    <message>
        <source>Alpha</source>
        <translation>Transparenz</translation>
    </message>
    <message>
        <source>Ratio</source>
        <translation>Seitenverhältnis</translation>
    </message>
    <message>
        <source>Width</source>
        <translation>Breite</translation>
    </message>
    <message>
        <source>Height</source>
        <translation>Höhe</translation>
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
        <translation>Werkzeuge / Funktionen</translation>
    </message>
    <message>
        <source>System Settings</source>
        <translation>Systemeinstellungen</translation>
    </message>
    <message>
        <source>Online Help &amp;&amp; Tutorials</source>
        <translation>Online-Hilfe &amp;&amp; Anleitungen</translation>
    </message>
    <message>
        <source>Invite Users</source>
        <translation>Benutzer einladen</translation>
    </message>
    <message>
        <source>Send</source>
        <translation>Senden</translation>
    </message>
    <message>
        <source>Save Chat</source>
        <translation>Chat speichern</translation>
    </message>
    <message>
        <source>Operators</source>
        <translation>Moderatoren</translation>
    </message>
    <message>
        <source>Users</source>
        <translation>Benutzer</translation>
    </message>
    <message>
        <source>&lt;b&gt;Rights&lt;/b&gt;</source>
        <translation>&lt;b&gt;Rechte&lt;/b&gt;</translation>
    </message>
    <message>
        <source>Error</source>
        <translation>Fehler</translation>
    </message>
    <message>
        <source>Your login was not accepted.</source>
        <translation>Ihre Anmeldung wurde nicht angenommen.</translation>
    </message>
    <message>
        <source>User names and passwords are case-sensitive: check the Caps Lock key.
The meeting may not have started yet, or may be over.
Check that you chose the right role (User or Operator).</source>
        <translation>Bei Benutzernamen und Passwörtern wird zwischen Groß- und Kleinschreibung unterschieden: Prüfen Sie die Feststelltaste.
Das Meeting hat vielleicht noch nicht begonnen oder ist schon vorbei.
Prüfen Sie, ob Sie die richtige Rolle gewählt haben (Benutzer oder Moderator).</translation>
    </message>
    <message>
        <source>The maximum number of failed login attempts has been reached.</source>
        <translation>Die Höchstzahl fehlgeschlagener Anmeldeversuche ist erreicht.</translation>
    </message>
    <message>
        <source>&amp;Switch to a Room...</source>
        <translation>&amp;Wechseln in einen Raum...</translation>
    </message>
    <message>
        <source>Show/Hide Translation Toolbar</source>
        <translation>Übersetzungsleiste ein-/ausblenden</translation>
    </message>
    <message>
        <source>Address Book</source>
        <translation>Adressbuch</translation>
    </message>
    <message>
        <source>&amp;Invite User</source>
        <translation>Benutzer &amp;einladen</translation>
    </message>
    <message>
        <source>Create Video Email</source>
        <translation>Video-E-Mail erstellen</translation>
    </message>
    <message>
        <source>Toggle View</source>
        <translation>Ansicht wechseln</translation>
    </message>
    <message>
        <source>Alt+F11 To Toggle View</source>
        <translation>Alt+F11 zum Wechseln der Ansicht</translation>
    </message>
    <message>
        <source>Synchronize Tools</source>
        <translation>Werkzeuge synchronisieren</translation>
    </message>
</context>
<context>
    <name>TfmSettings</name>
    <message>
        <source>System Settings</source>
        <translation>Systemeinstellungen</translation>
    </message>
    <message>
        <source>Themes</source>
        <translation>Designs</translation>
    </message>
    <message>
        <source>Audio Settings</source>
        <translation>Audioeinstellungen</translation>
    </message>
    <message>
        <source>Video Settings</source>
        <translation>Videoeinstellungen</translation>
    </message>
    <message>
        <source>System</source>
        <translation>System</translation>
    </message>
    <message>
        <source>Screen Capture Settings</source>
        <translation>Einstellungen der Bildschirmaufnahme</translation>
    </message>
    <message>
        <source>Video Email</source>
        <translation>Video-E-Mail</translation>
    </message>
    <message>
        <source>Translations</source>
        <translation>Übersetzungen</translation>
    </message>
    <message>
        <source>Light</source>
        <translation>Hell</translation>
    </message>
    <message>
        <source>Dark</source>
        <translation>Dunkel</translation>
    </message>
    <message>
        <source>%1 frame(s) per second</source>
        <translation>%1 Bild(er) pro Sekunde</translation>
    </message>
    <message>
        <source>Audio troubleshooting</source>
        <translation>Hilfe bei Audioproblemen</translation>
    </message>
    <message>
        <source>Skin:</source>
        <translation>Design:</translation>
    </message>
    <message>
        <source>Microphone:</source>
        <translation>Mikrofon:</translation>
    </message>
    <message>
        <source>Speakers:</source>
        <translation>Lautsprecher:</translation>
    </message>
    <message>
        <source>Press and Hold - Speak into Microphone</source>
        <translation>Gedrückt halten und ins Mikrofon sprechen</translation>
    </message>
    <message>
        <source>Level:</source>
        <translation>Pegel:</translation>
    </message>
    <message>
        <source>Silence Threshold</source>
        <translation>Stilleschwelle</translation>
    </message>
    <message>
        <source>Sound alert on login/logout</source>
        <translation>Tonsignal bei An-/Abmeldung</translation>
    </message>
    <message>
        <source>Allow recording of web meeting</source>
        <translation>Aufzeichnung des Web-Meetings erlauben</translation>
    </message>
    <message>
        <source>Video source:</source>
        <translation>Videoquelle:</translation>
    </message>
    <message>
        <source>Delete Cache</source>
        <translation>Cache löschen</translation>
    </message>
    <message>
        <source>Refresh User Pictures</source>
        <translation>Benutzerbilder aktualisieren</translation>
    </message>
    <message>
        <source>Display user picture in the lists</source>
        <translation>Benutzerbild in den Listen anzeigen</translation>
    </message>
    <message>
        <source> Broadcast Quality </source>
        <translation> Übertragungsqualität </translation>
    </message>
    <message>
        <source>Language</source>
        <translation>Sprache</translation>
    </message>
    <message>
        <source>Room Login Control</source>
        <translation>Steuerung der Raumanmeldung</translation>
    </message>
    <message>
        <source>Turn ON (Allow Logins)</source>
        <translation>Einschalten (Anmeldungen erlauben)</translation>
    </message>
    <message>
        <source>Turn OFF (Prevent Logins)</source>
        <translation>Ausschalten (Anmeldungen verhindern)</translation>
    </message>
    <message>
        <source>Conference Logging</source>
        <translation>Konferenzprotokoll</translation>
    </message>
    <message>
        <source>Turn ON</source>
        <translation>Einschalten</translation>
    </message>
    <message>
        <source>Turn OFF</source>
        <translation>Ausschalten</translation>
    </message>
    <message>
        <source>Purge Conference Logs</source>
        <translation>Konferenzprotokolle löschen</translation>
    </message>
    <message>
        <source>Display the font menu in Text Messaging area</source>
        <translation>Schriftmenü im Nachrichtenbereich anzeigen</translation>
    </message>
    <message>
        <source>Display &quot;Getting Started&quot; tips at login</source>
        <translation>Tipps „Erste Schritte“ bei der Anmeldung anzeigen</translation>
    </message>
    <message>
        <source>Desktop sharing compression</source>
        <translation>Komprimierung der Desktop-Freigabe</translation>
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
        <translation>Bewegungserkennung der Bildschirmaufnahme</translation>
    </message>
    <message>
        <source>Normal</source>
        <translation>Normal</translation>
    </message>
    <message>
        <source>High</source>
        <translation>Hoch</translation>
    </message>
    <message>
        <source>Restore Defaults</source>
        <translation>Standardwerte wiederherstellen</translation>
    </message>
    <message>
        <source>Video device:</source>
        <translation>Videogerät:</translation>
    </message>
    <message>
        <source>Audio device:</source>
        <translation>Audiogerät:</translation>
    </message>
    <message>
        <source>http://host/translate (empty: no translation)</source>
        <translation>http://host/translate (leer: keine Übersetzung)</translation>
    </message>
    <message>
        <source>Translation page:</source>
        <translation>Übersetzungsseite:</translation>
    </message>
    <message>
        <source>Translate from:</source>
        <translation>Übersetzen aus:</translation>
    </message>
    <message>
        <source>Translate to:</source>
        <translation>Übersetzen in:</translation>
    </message>
    <message>
        <source>Text:</source>
        <translation>Text:</translation>
    </message>
    <message>
        <source>Translation:</source>
        <translation>Übersetzung:</translation>
    </message>
    <message>
        <source>Translate</source>
        <translation>Übersetzen</translation>
    </message>
    <message>
        <source>Automatically translate sent texts in conference</source>
        <translation>Gesendete Texte in der Konferenz automatisch übersetzen</translation>
    </message>
    <message>
        <source>Display Translation Controls in Main Screen</source>
        <translation>Übersetzungsleiste im Hauptfenster anzeigen</translation>
    </message>
    <message>
        <source>Connection</source>
        <translation>Verbindung</translation>
    </message>
    <message>
        <source>http://host:port (empty: the address of the language data)</source>
        <translation>http://host:port (leer: die Adresse der Sprachdaten)</translation>
    </message>
    <message>
        <source>Conference server:</source>
        <translation>Konferenzserver:</translation>
    </message>
    <message>
        <source>Port:</source>
        <translation>Port:</translation>
    </message>
    <message>
        <source>Web site:</source>
        <translation>Website:</translation>
    </message>
    <message>
        <source>Text encoding:</source>
        <translation>Textkodierung:</translation>
    </message>
    <message>
        <source>Used from the next start, unless the command line names a server (/server:) or a web site (/web:). Choose UTF-8 only when the server and every client read it.</source>
        <translation>Gilt ab dem nächsten Start, sofern die Befehlszeile keinen Server (/server:) oder keine Website (/web:) nennt. Wählen Sie UTF-8 nur, wenn der Server und alle Clients es lesen.</translation>
    </message>
</context>
<context>
    <name>TfmWBTools</name>
    <message>
        <source>Tools</source>
        <translation>Werkzeuge</translation>
    </message>
    <message>
        <source>Cursor Tool</source>
        <translation>Auswahlwerkzeug</translation>
    </message>
    <message>
        <source>Pen Tool</source>
        <translation>Stiftwerkzeug</translation>
    </message>
    <message>
        <source>Line Tool</source>
        <translation>Linienwerkzeug</translation>
    </message>
    <message>
        <source>Filled Rectangle Tool</source>
        <translation>Werkzeug gefülltes Rechteck</translation>
    </message>
    <message>
        <source>Disc Tool</source>
        <translation>Scheibenwerkzeug</translation>
    </message>
    <message>
        <source>Type Tool</source>
        <translation>Textwerkzeug</translation>
    </message>
    <message>
        <source>Picture/Snapshot</source>
        <translation>Bild/Bildschirmfoto</translation>
    </message>
    <message>
        <source>File</source>
        <translation>Datei</translation>
    </message>
    <message>
        <source>Clear Objects Tool</source>
        <translation>Objekte löschen</translation>
    </message>
    <message>
        <source>Clear/Delete</source>
        <translation>Leeren/Löschen</translation>
    </message>
    <message>
        <source>Pen Color Selection</source>
        <translation>Auswahl der Stiftfarbe</translation>
    </message>
    <message>
        <source>Pen</source>
        <translation>Stift</translation>
    </message>
    <message>
        <source>Canvas Color Selection</source>
        <translation>Auswahl der Hintergrundfarbe</translation>
    </message>
    <message>
        <source>Paint Canvas</source>
        <translation>Zeichenfläche</translation>
    </message>
    <message>
        <source>Image Files (*.jpg *.jpeg *.bmp *.png);;Bitmap (*.bmp);;Jpeg (*.jpg *.jpeg)</source>
        <translation>Bilddateien (*.jpg *.jpeg *.bmp *.png);;Bitmap (*.bmp);;Jpeg (*.jpg *.jpeg)</translation>
    </message>
</context>
</TS>
