/** The client's own settings: every value the business may change, in one place. */
export const settings = {
  /** An agent who gives this code as referrer joins at the top of the network. */
  rootReferrerCode: 'K0000001',
  /** Quoted in messages that ask the user to write to us. */
  supportEmail: 'support@kelvraperfumes.co.za',
  /** The business's contact address, quoted in the commission information. */
  contactEmail: 'accounts@kelvraperfumes.co.za',
  /** The public web site; registration links are https://<domain>/Register/<code>. */
  publicWebDomain: 'kelvraperfumes.co.za',
  /** The mobile app's store listing, quoted in the referral message. */
  mobileStoreUrl: 'https://play.google.com/store/apps/details?id=za.co.kelvraperfumes',
  /** An address that may sign in without verifying it (a test account); none. */
  verificationExemptEmail: null as string | null,
  /** The version labels of the side menu. */
  productionVersion: '1.0.6',
  developmentVersion: '0.1.118',
  /** The document of saleNumbers that numbers captured sales. */
  saleCounterId: 'current',
  /** The bank's instant payment page, shown in a frame by the bank-payment screen. */
  ozowPaymentPage: 'https://pay.ozow.com',
  /** Appended to the development version label by the desktop build. */
  desktopPlatformLabel: 'Desktop',
};
