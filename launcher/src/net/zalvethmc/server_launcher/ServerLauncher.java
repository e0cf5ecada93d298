package net.zalvethmc.server_launcher;

import java.io.BufferedOutputStream;
import java.io.ByteArrayOutputStream;
import java.io.File;
import java.io.FileInputStream;
import java.io.FileOutputStream;
import java.io.IOException;
import java.io.InputStream;
import java.io.InputStreamReader;
import java.io.OutputStream;
import java.io.Reader;
import java.lang.management.ManagementFactory;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.StandardCopyOption;
import java.security.MessageDigest;
import java.security.NoSuchAlgorithmException;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.Enumeration;
import java.util.HashSet;
import java.util.LinkedHashMap;
import java.util.List;
import java.util.Locale;
import java.util.Map;
import java.util.Properties;
import java.util.Set;
import java.util.jar.Attributes;
import java.util.jar.JarFile;
import java.util.jar.Manifest;
import java.util.zip.ZipEntry;
import java.util.zip.ZipFile;
import java.util.zip.ZipOutputStream;

/**
 * The entry point of a server launch jar. The installer writes the launch jar next to the server's
 * libraries; this class turns `java -jar <launch jar> ...` into the loader's real command line and
 * runs it:
 *
 * <pre>
 * java [this JVM's options] -cp <launch jar>:<Class-Path jars> -javaagent:<kuvet jar> [jvm_args]
 *      -D<loader>.gameJarPath=<stripped server jar> <main_class> [this program's arguments]
 * </pre>
 *
 * The child inherits the standard streams; the launcher exits with the child's status.
 */
public final class ServerLauncher {
  private static final String ARGS_ENTRY = "zalveth-args.json";
  private static final String FABRIC_PROPERTIES_ENTRY = "fabric-server-launch.properties";
  private static final String DEFAULT_SERVER_JAR = "server.jar";
  private static final String[] SERVER_PROPERTIES_FILES = {
    "fabric-server-launcher.properties", "quilt-server-launcher.properties"
  };
  private static final String GAME_JAR_DIRECTORY = ".zalveth";

  private ServerLauncher() {}

  public static void main(String[] args) {
    int status;
    try {
      status = launch(args);
    } catch (Exception e) {
      System.err.println("Zalveth server launcher: " + (e.getMessage() != null ? e.getMessage() : e));
      status = 1;
    }
    System.exit(status);
  }

  private static int launch(String[] programArgs) throws Exception {
    File launchJar =
        new File(ServerLauncher.class.getProtectionDomain().getCodeSource().getLocation().toURI())
            .getAbsoluteFile();
    File serverDir = launchJar.getParentFile();
    File workDir = new File(System.getProperty("user.dir")).getAbsoluteFile();

    ZalvethArgs zalvethArgs;
    List<File> classPath = new ArrayList<>();
    boolean fabric;
    try (JarFile jar = new JarFile(launchJar)) {
      ZipEntry argsEntry = jar.getEntry(ARGS_ENTRY);
      if (argsEntry == null) {
        throw new IOException(launchJar + " holds no " + ARGS_ENTRY + "; install the server again");
      }
      try (InputStream in = jar.getInputStream(argsEntry)) {
        zalvethArgs = new ZalvethArgs(new String(readAll(in), StandardCharsets.UTF_8));
      }
      Manifest manifest = jar.getManifest();
      String value =
          manifest == null ? null : manifest.getMainAttributes().getValue(Attributes.Name.CLASS_PATH);
      if (value != null) {
        for (String part : value.split(" ")) {
          if (!part.isEmpty()) classPath.add(resolve(serverDir, part));
        }
      }
      fabric = jar.getEntry(FABRIC_PROPERTIES_ENTRY) != null;
    }

    File serverJar = findServerJar(workDir);
    if (!serverJar.isFile()) {
      System.err.println(
          "Zalveth server launcher: the server jar "
              + serverJar
              + " does not exist. Put the Minecraft server jar there, or name another one with"
              + " \"serverJar=\" in "
              + SERVER_PROPERTIES_FILES[0]
              + " or "
              + SERVER_PROPERTIES_FILES[1]
              + ".");
      return 1;
    }
    File gameJar = gameJar(serverJar, classPath, new File(workDir, GAME_JAR_DIRECTORY));

    List<String> command = new ArrayList<>();
    command.add(new File(new File(System.getProperty("java.home"), "bin"), "java").getPath());
    command.addAll(ManagementFactory.getRuntimeMXBean().getInputArguments());
    StringBuilder cp = new StringBuilder(launchJar.getPath());
    for (File file : classPath) cp.append(File.pathSeparatorChar).append(file.getPath());
    command.add("-cp");
    command.add(cp.toString());
    command.add("-javaagent:" + resolve(serverDir, zalvethArgs.kuvetJar).getPath());
    command.addAll(zalvethArgs.jvmArgs);
    command.add("-D" + (fabric ? "fabric.gameJarPath" : "loader.gameJarPath") + "=" + gameJar.getPath());
    command.add(zalvethArgs.mainClass);
    command.addAll(Arrays.asList(programArgs));

    final Process server = new ProcessBuilder(command).inheritIO().start();
    // When the launcher itself is asked to stop (a service manager's SIGTERM), pass it on, so the
    // server shuts down and saves instead of running on without its parent.
    Runtime.getRuntime()
        .addShutdownHook(
            new Thread(
                () -> {
                  if (server.isAlive()) {
                    server.destroy();
                    try {
                      server.waitFor();
                    } catch (InterruptedException e) {
                      Thread.currentThread().interrupt();
                    }
                  }
                }));
    return server.waitFor();
  }

  /** Manifest and zalveth-args.json paths are relative to the launch jar's folder. */
  private static File resolve(File base, String path) {
    File file = new File(path);
    return file.isAbsolute() ? file : new File(base, path);
  }

  private static File findServerJar(File workDir) throws IOException {
    String name = DEFAULT_SERVER_JAR;
    for (String propertiesName : SERVER_PROPERTIES_FILES) {
      File file = new File(workDir, propertiesName);
      if (!file.isFile()) continue;
      Properties properties = new Properties();
      try (Reader reader = new InputStreamReader(new FileInputStream(file), StandardCharsets.UTF_8)) {
        properties.load(reader);
      }
      String value = properties.getProperty("serverJar");
      if (value != null && !value.isEmpty()) {
        name = value;
        break;
      }
    }
    return resolve(workDir, name);
  }

  /**
   * The server jar bundles copies of libraries that the loader puts on the class path itself; two
   * copies of one class confuse the loader, so the game runs from a copy without them. The copy is
   * named by the server jar's hash and reused while the server jar stays the same.
   */
  private static File gameJar(File serverJar, List<File> libraries, File directory)
      throws IOException, NoSuchAlgorithmException {
    String hash = sha256(serverJar);
    File gameJar = new File(directory, hash + ".jar");
    if (gameJar.isFile()) return gameJar;
    if (!directory.isDirectory() && !directory.mkdirs()) {
      throw new IOException("cannot create the directory " + directory);
    }

    Set<String> libraryEntries = new HashSet<>();
    for (File library : libraries) {
      if (!library.isFile()) continue;
      try (ZipFile zip = new ZipFile(library)) {
        for (Enumeration<? extends ZipEntry> e = zip.entries(); e.hasMoreElements(); ) {
          ZipEntry entry = e.nextElement();
          if (!entry.isDirectory() && !isJarMetadata(entry.getName())) libraryEntries.add(entry.getName());
        }
      }
    }

    // Written beside its final name and renamed at the end, so an interrupted copy is never reused.
    File partial = File.createTempFile(hash, ".partial", directory);
    try {
      try (ZipFile in = new ZipFile(serverJar);
          ZipOutputStream out =
              new ZipOutputStream(new BufferedOutputStream(new FileOutputStream(partial)))) {
        Set<String> written = new HashSet<>();
        for (Enumeration<? extends ZipEntry> e = in.entries(); e.hasMoreElements(); ) {
          ZipEntry entry = e.nextElement();
          if (libraryEntries.contains(entry.getName()) || !written.add(entry.getName())) continue;
          ZipEntry copy = new ZipEntry(entry.getName());
          copy.setTime(entry.getTime());
          out.putNextEntry(copy);
          if (!entry.isDirectory()) {
            try (InputStream data = in.getInputStream(entry)) {
              copy(data, out);
            }
          }
          out.closeEntry();
        }
      }
      Files.move(partial.toPath(), gameJar.toPath(), StandardCopyOption.REPLACE_EXISTING);
    } finally {
      if (partial.exists() && !partial.delete()) partial.deleteOnExit();
    }
    return gameJar;
  }

  /** The manifest and signature files describe their own jar, not the classes they share. */
  private static boolean isJarMetadata(String name) {
    String upper = name.toUpperCase(Locale.ROOT);
    if (!upper.startsWith("META-INF/") || upper.indexOf('/', "META-INF/".length()) >= 0) return false;
    return upper.equals("META-INF/MANIFEST.MF")
        || upper.endsWith(".SF")
        || upper.endsWith(".RSA")
        || upper.endsWith(".DSA")
        || upper.endsWith(".EC")
        || upper.startsWith("META-INF/SIG-");
  }

  private static String sha256(File file) throws IOException, NoSuchAlgorithmException {
    MessageDigest digest = MessageDigest.getInstance("SHA-256");
    byte[] buffer = new byte[65536];
    try (InputStream in = new FileInputStream(file)) {
      for (int n; (n = in.read(buffer)) > 0; ) digest.update(buffer, 0, n);
    }
    StringBuilder hex = new StringBuilder();
    for (byte b : digest.digest()) hex.append(String.format("%02x", b & 0xff));
    return hex.toString();
  }

  private static void copy(InputStream in, OutputStream out) throws IOException {
    byte[] buffer = new byte[65536];
    for (int n; (n = in.read(buffer)) > 0; ) out.write(buffer, 0, n);
  }

  private static byte[] readAll(InputStream in) throws IOException {
    ByteArrayOutputStream out = new ByteArrayOutputStream();
    copy(in, out);
    return out.toByteArray();
  }

  /**
   * The launch jar's zalveth-args.json: {"kuvet_jar": "...", "main_class": "...", "jvm_args": [...]}.
   * The launcher runs before any library is on hand, so it reads the document itself: a strict JSON
   * reader where objects become maps, arrays lists and strings strings; other values stay as text.
   */
  static final class ZalvethArgs {
    final String kuvetJar;
    final String mainClass;
    final List<String> jvmArgs = new ArrayList<>();

    private final String text;
    private int pos;

    ZalvethArgs(String json) throws IOException {
      text = json;
      skipSpace();
      Object document = value();
      skipSpace();
      if (pos != text.length()) throw error("trailing characters");
      if (!(document instanceof Map)) throw new IOException(ARGS_ENTRY + " is not a JSON object");
      Map<?, ?> object = (Map<?, ?>) document;
      kuvetJar = string(object, "kuvet_jar");
      mainClass = string(object, "main_class");
      Object list = object.get("jvm_args");
      if (list != null) {
        if (!(list instanceof List)) throw new IOException(ARGS_ENTRY + ": \"jvm_args\" is not an array");
        for (Object item : (List<?>) list) {
          if (!(item instanceof String)) {
            throw new IOException(ARGS_ENTRY + ": \"jvm_args\" holds a value that is not a string");
          }
          jvmArgs.add((String) item);
        }
      }
    }

    private static String string(Map<?, ?> object, String key) throws IOException {
      Object value = object.get(key);
      if (!(value instanceof String)) throw new IOException(ARGS_ENTRY + " has no string \"" + key + "\"");
      return (String) value;
    }

    private IOException error(String what) {
      return new IOException(ARGS_ENTRY + ": " + what + " at character " + pos);
    }

    private void skipSpace() {
      while (pos < text.length() && " \t\r\n".indexOf(text.charAt(pos)) >= 0) pos++;
    }

    private char peek() throws IOException {
      if (pos == text.length()) throw error("unexpected end");
      return text.charAt(pos);
    }

    private void expect(char c) throws IOException {
      if (peek() != c) throw error("expected '" + c + "'");
      pos++;
    }

    private Object value() throws IOException {
      char c = peek();
      if (c == '{') return object();
      if (c == '[') return array();
      if (c == '"') return string();
      int start = pos;
      while (pos < text.length() && "{}[],: \t\r\n\"".indexOf(text.charAt(pos)) < 0) pos++;
      String literal = text.substring(start, pos);
      if (literal.equals("true") || literal.equals("false") || literal.equals("null")) return literal;
      if (literal.matches("-?(0|[1-9][0-9]*)(\\.[0-9]+)?([eE][+-]?[0-9]+)?")) return literal;
      pos = start;
      throw error("unexpected character");
    }

    private Map<String, Object> object() throws IOException {
      Map<String, Object> map = new LinkedHashMap<>();
      expect('{');
      skipSpace();
      if (peek() == '}') {
        pos++;
        return map;
      }
      while (true) {
        skipSpace();
        String key = string();
        skipSpace();
        expect(':');
        skipSpace();
        map.put(key, value());
        skipSpace();
        if (peek() == '}') {
          pos++;
          return map;
        }
        expect(',');
      }
    }

    private List<Object> array() throws IOException {
      List<Object> list = new ArrayList<>();
      expect('[');
      skipSpace();
      if (peek() == ']') {
        pos++;
        return list;
      }
      while (true) {
        skipSpace();
        list.add(value());
        skipSpace();
        if (peek() == ']') {
          pos++;
          return list;
        }
        expect(',');
      }
    }

    private String string() throws IOException {
      expect('"');
      StringBuilder out = new StringBuilder();
      while (true) {
        char c = peek();
        pos++;
        if (c == '"') return out.toString();
        if (c < 0x20) throw error("control character in a string");
        if (c != '\\') {
          out.append(c);
          continue;
        }
        char escape = peek();
        pos++;
        switch (escape) {
          case '"': out.append('"'); break;
          case '\\': out.append('\\'); break;
          case '/': out.append('/'); break;
          case 'b': out.append('\b'); break;
          case 'f': out.append('\f'); break;
          case 'n': out.append('\n'); break;
          case 'r': out.append('\r'); break;
          case 't': out.append('\t'); break;
          case 'u':
            if (pos + 4 > text.length()) throw error("short \\u escape");
            try {
              // Surrogate pairs come as two escapes and join up in the builder.
              out.append((char) Integer.parseInt(text.substring(pos, pos + 4), 16));
            } catch (NumberFormatException e) {
              throw error("bad \\u escape");
            }
            pos += 4;
            break;
          default:
            throw error("bad escape");
        }
      }
    }
  }
}
