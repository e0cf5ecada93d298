package net.zalvethmc.mirror;

import java.io.BufferedReader;
import java.io.File;
import java.io.IOException;
import java.io.InputStream;
import java.io.InputStreamReader;
import java.net.URL;
import java.net.URLClassLoader;
import java.nio.charset.StandardCharsets;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.Collections;
import java.util.Enumeration;
import java.util.List;
import java.util.Properties;
import java.util.jar.JarFile;
import java.util.jar.Manifest;

/**
 * What a loader started from a server launch jar sees, printed one "[tag] ..." line at a time so
 * that tests can read it back from the server's output; then the game jar is started the way a
 * loader would start it.
 */
public final class LoaderReport {
  /** Every library jar of the mirror carries this entry, holding its Maven coordinate. */
  private static final String MARKER = "zalveth-mirror-library.txt";

  private LoaderReport() {}

  public static void print(String tag, Class<?> mainClass, String gameJarProperty, String[] args)
      throws IOException {
    line(tag, "main class " + mainClass.getName());
    line(tag, gameJarProperty + "=" + valueOf(System.getProperty(gameJarProperty)));
    line(tag, "zalveth.mirror.jvmArgument=" + valueOf(System.getProperty("zalveth.mirror.jvmArgument")));
    for (String library : libraries()) {
      line(tag, "library " + library);
    }
    Properties launch = launchProperties();
    if (launch == null) {
      line(tag, "fabric-server-launch.properties not found");
    } else {
      line(tag, "fabric-server-launch.properties launch.mainClass="
          + valueOf(launch.getProperty("launch.mainClass")));
    }
    line(tag, "arguments " + Arrays.toString(args));
  }

  /** The properties entry of the launch jar, or null when the class path has none. */
  public static Properties launchProperties() throws IOException {
    InputStream in = ClassLoader.getSystemResourceAsStream("fabric-server-launch.properties");
    if (in == null) {
      return null;
    }
    try {
      Properties properties = new Properties();
      properties.load(in);
      return properties;
    } finally {
      in.close();
    }
  }

  /** Starts the Main-Class of the jar named by the system property, as the game. */
  public static void startGame(String tag, String gameJarProperty, String[] args) throws Exception {
    String path = System.getProperty(gameJarProperty);
    if (path == null || !new File(path).isFile()) {
      line(tag, "game jar not found: " + valueOf(path));
      System.exit(1);
    }
    String mainClass = null;
    JarFile jar = new JarFile(path);
    try {
      Manifest manifest = jar.getManifest();
      if (manifest != null) {
        mainClass = manifest.getMainAttributes().getValue("Main-Class");
      }
    } finally {
      jar.close();
    }
    if (mainClass == null) {
      line(tag, "game jar has no Main-Class: " + path);
      System.exit(1);
    }
    line(tag, "starting game " + mainClass);
    URLClassLoader loader =
        new URLClassLoader(new URL[] {new File(path).toURI().toURL()}, LoaderReport.class.getClassLoader());
    Class.forName(mainClass, true, loader).getMethod("main", String[].class).invoke(null, (Object) args);
  }

  public static void line(String tag, String text) {
    System.out.println("[" + tag + "] " + text);
    System.out.flush();
  }

  private static List<String> libraries() throws IOException {
    List<String> found = new ArrayList<String>();
    Enumeration<URL> markers = ClassLoader.getSystemClassLoader().getResources(MARKER);
    while (markers.hasMoreElements()) {
      BufferedReader reader = new BufferedReader(
          new InputStreamReader(markers.nextElement().openStream(), StandardCharsets.UTF_8));
      try {
        String coordinate = reader.readLine();
        if (coordinate != null) {
          found.add(coordinate.trim());
        }
      } finally {
        reader.close();
      }
    }
    Collections.sort(found);
    return found;
  }

  private static String valueOf(String value) {
    return value == null ? "(unset)" : value;
  }
}
