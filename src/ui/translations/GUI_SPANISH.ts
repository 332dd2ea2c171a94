<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="es">
<context>
    <name>MessageDlg</name>
    <message>
        <source>Warning</source>
        <translation>Advertencia</translation>
    </message>
    <message>
        <source>Error</source>
        <translation>Error</translation>
    </message>
    <message>
        <source>Information</source>
        <translation>Información</translation>
    </message>
    <message>
        <source>Confirm</source>
        <translation>Confirmar</translation>
    </message>
</context>
<context>
    <name>QPlatformTheme</name>
    <message>
        <source>OK</source>
        <translation>Aceptar</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Cancelar</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Cerrar</translation>
    </message>
    <message>
        <source>&amp;Yes</source>
        <translation>&amp;Sí</translation>
    </message>
    <message>
        <source>&amp;No</source>
        <translation>&amp;No</translation>
    </message>
    <message>
        <source>Retry</source>
        <translation>Reintentar</translation>
    </message>
</context>
<context>
    <name>TAddressBookDlg</name>
    <message>
        <source>Address Book</source>
        <translation>Libreta de direcciones</translation>
    </message>
    <message>
        <source>Downloading address book. Please wait...</source>
        <translation>Descargando la libreta de direcciones. Espere, por favor...</translation>
    </message>
    <message>
        <source>Select</source>
        <translation>Seleccionar</translation>
    </message>
    <message>
        <source>User Name</source>
        <translation>Nombre de usuario</translation>
    </message>
    <message>
        <source>Email</source>
        <translation>Correo electrónico</translation>
    </message>
    <message>
        <source>Delete</source>
        <translation>Eliminar</translation>
    </message>
    <message>
        <source>Type a subject line here</source>
        <translation>Escriba aquí el asunto</translation>
    </message>
    <message>
        <source>Send</source>
        <translation>Enviar</translation>
    </message>
    <message>
        <source>Email Language:</source>
        <translation>Idioma del correo:</translation>
    </message>
    <message>
        <source>Note: Expired accounts will be automatically removed from your address book.</source>
        <translation>Nota: las cuentas caducadas se eliminarán automáticamente de su libreta de direcciones.</translation>
    </message>
</context>
<context>
    <name>TChatInput</name>
    <message>
        <source>Type your message here, then press enter. Use Alt+T for font toolbar.</source>
        <translation>Escriba aquí su mensaje y pulse Intro. Use Alt+T para la barra de fuentes.</translation>
    </message>
</context>
<context>
    <name>TInvitationDlg</name>
    <message>
        <source>You can include a personal message here.</source>
        <translation>Aquí puede incluir un mensaje personal.</translation>
    </message>
    <message>
        <source>Conference Invitation</source>
        <translation>Invitación a la conferencia</translation>
    </message>
    <message>
        <source>Send Invitation</source>
        <translation>Enviar invitación</translation>
    </message>
    <message>
        <source>Username:</source>
        <translation>Nombre de usuario:</translation>
    </message>
    <message>
        <source>Email:</source>
        <translation>Correo electrónico:</translation>
    </message>
    <message>
        <source>City, State:</source>
        <translation>Ciudad, estado:</translation>
    </message>
    <message>
        <source>Country:</source>
        <translation>País:</translation>
    </message>
</context>
<context>
    <name>TInviteUsersDlg</name>
    <message>
        <source>Invite Users</source>
        <translation>Invitar usuarios</translation>
    </message>
    <message>
        <source>Choose the participants to invite into this room:</source>
        <translation>Elija los participantes que desea invitar a esta sala:</translation>
    </message>
</context>
<context>
    <name>TOwnPictureEditor</name>
    <message>
        <source>Move</source>
        <translation>Mover</translation>
    </message>
    <message>
        <source>Zoom in</source>
        <translation>Acercar</translation>
    </message>
    <message>
        <source>Zoom out</source>
        <translation>Alejar</translation>
    </message>
    <message>
        <source>Reset</source>
        <translation>Restablecer</translation>
    </message>
    <message>
        <source>Background</source>
        <translation>Fondo</translation>
    </message>
    <message>
        <source>Snapshot</source>
        <translation>Instantánea</translation>
    </message>
    <message>
        <source>Import Picture</source>
        <translation>Importar imagen</translation>
    </message>
    <message>
        <source>Save the Snapshot</source>
        <translation>Guardar la instantánea</translation>
    </message>
    <message>
        <source>Save the Picture</source>
        <translation>Guardar la imagen</translation>
    </message>
    <message>
        <source>Pictures (%1);;All files (*)</source>
        <translation>Imágenes (%1);;Todos los archivos (*)</translation>
    </message>
</context>
<context>
    <name>TParticipantGrid</name>
    <message>
        <source>Invite Into A Private Room</source>
        <translation>Invitar a una sala privada</translation>
    </message>
    <message>
        <source>Private Text Message</source>
        <translation>Mensaje de texto privado</translation>
    </message>
    <message>
        <source>Dismiss This User</source>
        <translation>Expulsar a este usuario</translation>
    </message>
    <message>
        <source>Individual Rights</source>
        <translation>Derechos individuales</translation>
    </message>
    <message>
        <source>Allow Operator Video</source>
        <translation>Permitir vídeo del operador</translation>
    </message>
</context>
<context>
    <name>TPasswordDlg</name>
    <message>
        <source>Account Login</source>
        <translation>Inicio de sesión</translation>
    </message>
    <message>
        <source>User</source>
        <translation>Usuario</translation>
    </message>
    <message>
        <source>Operator</source>
        <translation>Operador</translation>
    </message>
    <message>
        <source>Store Info</source>
        <translation>Recordar datos</translation>
    </message>
    <message>
        <source>The password cannot be stored: no keyring service is available. Only the user name is kept.</source>
        <translation>No se puede guardar la contraseña: no hay ningún servicio de llavero disponible. Solo se conserva el nombre de usuario.</translation>
    </message>
    <message>
        <source>User name:</source>
        <translation>Nombre de usuario:</translation>
    </message>
    <message>
        <source>Password:</source>
        <translation>Contraseña:</translation>
    </message>
    <message>
        <source>Login as:</source>
        <translation>Entrar como:</translation>
    </message>
</context>
<context>
    <name>TRightsList</name>
    <message>
        <source>Text</source>
        <translation>Texto</translation>
    </message>
    <message>
        <source>Voice</source>
        <translation>Voz</translation>
    </message>
    <message>
        <source>Private Room Text</source>
        <translation>Texto en sala privada</translation>
    </message>
    <message>
        <source>Private Room Voice</source>
        <translation>Voz en sala privada</translation>
    </message>
    <message>
        <source>White Board</source>
        <translation>Pizarra</translation>
    </message>
    <message>
        <source>Panoview</source>
        <translation>Panoview</translation>
    </message>
    <message>
        <source>Video Conferencing</source>
        <translation>Videoconferencia</translation>
    </message>
    <message>
        <source>Co-Browser Control</source>
        <translation>Control del navegador compartido</translation>
    </message>
    <message>
        <source>Annotation Tool</source>
        <translation>Herramienta de anotación</translation>
    </message>
    <message>
        <source>Screen Pointer</source>
        <translation>Puntero de pantalla</translation>
    </message>
    <message>
        <source>Synchronize Tools</source>
        <translation>Sincronizar herramientas</translation>
    </message>
    <message>
        <source>Download Documents</source>
        <translation>Descargar documentos</translation>
    </message>
    <message>
        <source>Upload Documents</source>
        <translation>Subir documentos</translation>
    </message>
</context>
<context>
    <name>TTestTranslation</name>
    <message>
        <source>translating...</source>
        <translation>traduciendo...</translation>
    </message>
    <message>
        <source>Translation failed: %1</source>
        <translation>La traducción ha fallado: %1</translation>
    </message>
</context>
<context>
    <name>TTipsDlg</name>
    <message>
        <source>Getting Started Tips</source>
        <translation>Consejos para empezar</translation>
    </message>
    <message>
        <source>Always display &quot;Getting Started&quot; tips at login.</source>
        <translation>Mostrar siempre los consejos «Para empezar» al iniciar sesión.</translation>
    </message>
</context>
<context>
    <name>TTranslationBar</name>
    <message>
        <source>Translation is not configured</source>
        <translation>La traducción no está configurada</translation>
    </message>
    <message>
        <source>Translate From</source>
        <translation>Traducir de</translation>
    </message>
    <message>
        <source>Translating...</source>
        <translation>Traduciendo...</translation>
    </message>
</context>
<context>
    <name>TVoicePanel</name>
    <message>
        <source>Talk</source>
        <translation>Hablar</translation>
    </message>
    <message>
        <source>Hands-Free</source>
        <translation>Manos libres</translation>
    </message>
    <message>
        <source>Mute/Audio</source>
        <translation>Silencio/Audio</translation>
    </message>
    <message>
        <source>Adjust microphone volume.</source>
        <translation>Ajustar el volumen del micrófono.</translation>
    </message>
    <message>
        <source>Adjust speakers volume.</source>
        <translation>Ajustar el volumen de los altavoces.</translation>
    </message>
</context>
<context>
    <name>TWBPage</name>
    <message>
        <source>White Board</source>
        <translation>Pizarra</translation>
    </message>
</context>
<context>
    <name>TWBSurface</name>
    <message>
        <source>Bring to Front</source>
        <translation>Traer al frente</translation>
    </message>
    <message>
        <source>Send to Back</source>
        <translation>Enviar al fondo</translation>
    </message>
    <message>
        <source>Delete</source>
        <translation>Eliminar</translation>
    </message>
    <message>
        <source>Alpha</source>
        <translation>Transparencia</translation>
    </message>
    <message>
        <source>Ratio</source>
        <translation>Proporción</translation>
    </message>
    <message>
        <source>Width</source>
        <translation>Ancho</translation>
    </message>
    <message>
        <source>Height</source>
        <translation>Alto</translation>
    </message>
</context>
<context>
    <name>TfmMain</name>
    <message>
        <source>Co-Browser</source>
        <translation>Navegador compartido</translation>
    </message>
    <message>
        <source>Tools / Features</source>
        <translation>Herramientas / Funciones</translation>
    </message>
    <message>
        <source>System Settings</source>
        <translation>Configuración del sistema</translation>
    </message>
    <message>
        <source>Online Help &amp;&amp; Tutorials</source>
        <translation>Ayuda en línea &amp;&amp; tutoriales</translation>
    </message>
    <message>
        <source>Invite Users</source>
        <translation>Invitar usuarios</translation>
    </message>
    <message>
        <source>Send</source>
        <translation>Enviar</translation>
    </message>
    <message>
        <source>Save Chat</source>
        <translation>Guardar chat</translation>
    </message>
    <message>
        <source>Operators</source>
        <translation>Operadores</translation>
    </message>
    <message>
        <source>Users</source>
        <translation>Usuarios</translation>
    </message>
    <message>
        <source>&lt;b&gt;Rights&lt;/b&gt;</source>
        <translation>&lt;b&gt;Derechos&lt;/b&gt;</translation>
    </message>
    <message>
        <source>Error</source>
        <translation>Error</translation>
    </message>
    <message>
        <source>Your login was not accepted.</source>
        <translation>No se ha aceptado su inicio de sesión.</translation>
    </message>
    <message>
        <source>User names and passwords are case-sensitive: check the Caps Lock key.
The meeting may not have started yet, or may be over.
Check that you chose the right role (User or Operator).</source>
        <translation>Los nombres de usuario y las contraseñas distinguen mayúsculas y minúsculas: compruebe la tecla Bloq Mayús.
Es posible que la reunión aún no haya empezado o que ya haya terminado.
Compruebe que ha elegido el papel correcto (Usuario u Operador).</translation>
    </message>
    <message>
        <source>The maximum number of failed login attempts has been reached.</source>
        <translation>Se ha alcanzado el número máximo de intentos fallidos de inicio de sesión.</translation>
    </message>
    <message>
        <source>&amp;Switch to a Room...</source>
        <translation>&amp;Cambiar a una sala...</translation>
    </message>
    <message>
        <source>Show/Hide Translation Toolbar</source>
        <translation>Mostrar/ocultar la barra de traducción</translation>
    </message>
    <message>
        <source>Address Book</source>
        <translation>Libreta de direcciones</translation>
    </message>
    <message>
        <source>&amp;Invite User</source>
        <translation>&amp;Invitar usuario</translation>
    </message>
    <message>
        <source>Create Video Email</source>
        <translation>Crear correo de vídeo</translation>
    </message>
    <message>
        <source>Toggle View</source>
        <translation>Cambiar vista</translation>
    </message>
    <message>
        <source>Alt+F11 To Toggle View</source>
        <translation>Alt+F11 para cambiar la vista</translation>
    </message>
    <message>
        <source>Synchronize Tools</source>
        <translation>Sincronizar herramientas</translation>
    </message>
</context>
<context>
    <name>TfmSettings</name>
    <message>
        <source>System Settings</source>
        <translation>Configuración del sistema</translation>
    </message>
    <message>
        <source>Themes</source>
        <translation>Temas</translation>
    </message>
    <message>
        <source>Audio Settings</source>
        <translation>Configuración de audio</translation>
    </message>
    <message>
        <source>Video Settings</source>
        <translation>Configuración de vídeo</translation>
    </message>
    <message>
        <source>System</source>
        <translation>Sistema</translation>
    </message>
    <message>
        <source>Screen Capture Settings</source>
        <translation>Configuración de captura de pantalla</translation>
    </message>
    <message>
        <source>Video Email</source>
        <translation>Correo de vídeo</translation>
    </message>
    <message>
        <source>Translations</source>
        <translation>Traducciones</translation>
    </message>
    <message>
        <source>Light</source>
        <translation>Claro</translation>
    </message>
    <message>
        <source>Dark</source>
        <translation>Oscuro</translation>
    </message>
    <message>
        <source>%1 frame(s) per second</source>
        <translation>%1 imagen(es) por segundo</translation>
    </message>
    <message>
        <source>Audio troubleshooting</source>
        <translation>Solución de problemas de audio</translation>
    </message>
    <message>
        <source>Skin:</source>
        <translation>Aspecto:</translation>
    </message>
    <message>
        <source>Microphone:</source>
        <translation>Micrófono:</translation>
    </message>
    <message>
        <source>Speakers:</source>
        <translation>Altavoces:</translation>
    </message>
    <message>
        <source>Press and Hold - Speak into Microphone</source>
        <translation>Mantenga pulsado y hable al micrófono</translation>
    </message>
    <message>
        <source>Level:</source>
        <translation>Nivel:</translation>
    </message>
    <message>
        <source>Silence Threshold</source>
        <translation>Umbral de silencio</translation>
    </message>
    <message>
        <source>Sound alert on login/logout</source>
        <translation>Aviso sonoro al entrar/salir</translation>
    </message>
    <message>
        <source>Allow recording of web meeting</source>
        <translation>Permitir la grabación de la reunión web</translation>
    </message>
    <message>
        <source>Video source:</source>
        <translation>Fuente de vídeo:</translation>
    </message>
    <message>
        <source>Delete Cache</source>
        <translation>Vaciar caché</translation>
    </message>
    <message>
        <source>Refresh User Pictures</source>
        <translation>Actualizar imágenes de usuarios</translation>
    </message>
    <message>
        <source>Display user picture in the lists</source>
        <translation>Mostrar la imagen del usuario en las listas</translation>
    </message>
    <message>
        <source> Broadcast Quality </source>
        <translation> Calidad de emisión </translation>
    </message>
    <message>
        <source>Language</source>
        <translation>Idioma</translation>
    </message>
    <message>
        <source>Room Login Control</source>
        <translation>Control de acceso a la sala</translation>
    </message>
    <message>
        <source>Turn ON (Allow Logins)</source>
        <translation>Activar (permitir accesos)</translation>
    </message>
    <message>
        <source>Turn OFF (Prevent Logins)</source>
        <translation>Desactivar (impedir accesos)</translation>
    </message>
    <message>
        <source>Conference Logging</source>
        <translation>Registro de la conferencia</translation>
    </message>
    <message>
        <source>Turn ON</source>
        <translation>Activar</translation>
    </message>
    <message>
        <source>Turn OFF</source>
        <translation>Desactivar</translation>
    </message>
    <message>
        <source>Purge Conference Logs</source>
        <translation>Borrar registros de la conferencia</translation>
    </message>
    <message>
        <source>Display the font menu in Text Messaging area</source>
        <translation>Mostrar el menú de fuentes en el área de mensajes</translation>
    </message>
    <message>
        <source>Display &quot;Getting Started&quot; tips at login</source>
        <translation>Mostrar los consejos «Para empezar» al iniciar sesión</translation>
    </message>
    <message>
        <source>Desktop sharing compression</source>
        <translation>Compresión del escritorio compartido</translation>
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
        <translation>Detección de movimiento de la grabadora de pantalla</translation>
    </message>
    <message>
        <source>Normal</source>
        <translation>Normal</translation>
    </message>
    <message>
        <source>High</source>
        <translation>Alta</translation>
    </message>
    <message>
        <source>Restore Defaults</source>
        <translation>Restaurar valores predeterminados</translation>
    </message>
    <message>
        <source>Video device:</source>
        <translation>Dispositivo de vídeo:</translation>
    </message>
    <message>
        <source>Audio device:</source>
        <translation>Dispositivo de audio:</translation>
    </message>
    <message>
        <source>http://host/translate (empty: no translation)</source>
        <translation>http://host/translate (vacío: sin traducción)</translation>
    </message>
    <message>
        <source>Translation page:</source>
        <translation>Página de traducción:</translation>
    </message>
    <message>
        <source>Translate from:</source>
        <translation>Traducir de:</translation>
    </message>
    <message>
        <source>Translate to:</source>
        <translation>Traducir a:</translation>
    </message>
    <message>
        <source>Text:</source>
        <translation>Texto:</translation>
    </message>
    <message>
        <source>Translation:</source>
        <translation>Traducción:</translation>
    </message>
    <message>
        <source>Translate</source>
        <translation>Traducir</translation>
    </message>
    <message>
        <source>Automatically translate sent texts in conference</source>
        <translation>Traducir automáticamente los textos enviados en la conferencia</translation>
    </message>
    <message>
        <source>Display Translation Controls in Main Screen</source>
        <translation>Mostrar los controles de traducción en la pantalla principal</translation>
    </message>
    <message>
        <source>Connection</source>
        <translation>Conexión</translation>
    </message>
    <message>
        <source>http://host:port (empty: the address of the language data)</source>
        <translation>http://servidor:puerto (vacío: la dirección de los datos de idioma)</translation>
    </message>
    <message>
        <source>Conference server:</source>
        <translation>Servidor de conferencias:</translation>
    </message>
    <message>
        <source>Port:</source>
        <translation>Puerto:</translation>
    </message>
    <message>
        <source>Web site:</source>
        <translation>Sitio web:</translation>
    </message>
    <message>
        <source>Text encoding:</source>
        <translation>Codificación del texto:</translation>
    </message>
    <message>
        <source>Used from the next start, unless the command line names a server (/server:) or a web site (/web:). Choose UTF-8 only when the server and every client read it.</source>
        <translation>Se usa desde el próximo inicio, salvo que la línea de comandos indique un servidor (/server:) o un sitio web (/web:). Elija UTF-8 solo cuando el servidor y todos los clientes lo lean.</translation>
    </message>
</context>
<context>
    <name>TfmWBTools</name>
    <message>
        <source>Tools</source>
        <translation>Herramientas</translation>
    </message>
    <message>
        <source>Cursor Tool</source>
        <translation>Herramienta cursor</translation>
    </message>
    <message>
        <source>Pen Tool</source>
        <translation>Herramienta lápiz</translation>
    </message>
    <message>
        <source>Line Tool</source>
        <translation>Herramienta línea</translation>
    </message>
    <message>
        <source>Filled Rectangle Tool</source>
        <translation>Herramienta rectángulo relleno</translation>
    </message>
    <message>
        <source>Disc Tool</source>
        <translation>Herramienta disco</translation>
    </message>
    <message>
        <source>Type Tool</source>
        <translation>Herramienta texto</translation>
    </message>
    <message>
        <source>Picture/Snapshot</source>
        <translation>Imagen/Captura</translation>
    </message>
    <message>
        <source>File</source>
        <translation>Archivo</translation>
    </message>
    <message>
        <source>Clear Objects Tool</source>
        <translation>Borrar los objetos</translation>
    </message>
    <message>
        <source>Clear/Delete</source>
        <translation>Borrar/Eliminar</translation>
    </message>
    <message>
        <source>Pen Color Selection</source>
        <translation>Selección del color del lápiz</translation>
    </message>
    <message>
        <source>Pen</source>
        <translation>Lápiz</translation>
    </message>
    <message>
        <source>Canvas Color Selection</source>
        <translation>Selección del color del lienzo</translation>
    </message>
    <message>
        <source>Paint Canvas</source>
        <translation>Lienzo</translation>
    </message>
    <message>
        <source>Image Files (*.jpg *.jpeg *.bmp *.png);;Bitmap (*.bmp);;Jpeg (*.jpg *.jpeg)</source>
        <translation>Archivos de imagen (*.jpg *.jpeg *.bmp *.png);;Mapa de bits (*.bmp);;Jpeg (*.jpg *.jpeg)</translation>
    </message>
</context>
</TS>
