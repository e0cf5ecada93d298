package net.zalvethmc.kuvet;

import java.lang.instrument.Instrumentation;

/** A stand-in for the launch agent: it only says that the JVM started it. */
public final class KuvetAgent {
  private KuvetAgent() {}

  public static void premain(String options, Instrumentation instrumentation) {
    System.out.println("kuvet agent loaded");
    System.out.flush();
  }
}
